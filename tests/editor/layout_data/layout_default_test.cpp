/*
 * Pins the default layout builder to a hand-written design table of 150 records. They are compared
 * field by field in builder order, with coordinates allowed the table's three-decimal rounding.
 * Further tests check a few computed positions exactly as single-precision values, that control
 * names are unique, and how many records each page has. Others check that the three flags sit only
 * on their listed records, that page visibility follows the effective page, and that each build
 * returns an independent list.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "editor/layout_data/layout_variants.h"
#include "engine/params.h"

namespace {

// Bit flags let one table column hold three booleans; rows combine them with |, and the comparison
// tests each bit on its own.
enum Flag { FStacked = 1, FOnDark = 2, FAltShape = 4 };

// One design row, in LayoutRecord's field order. number is the 1-based row and is used only in
// failure messages. param is -1 on rows without a parameter. items pairs each option's name with
// its value.
struct Expected {
    int number;
    const char* name;
    int kind, page;
    double x, y, w, h;
    int param, style;
    double size;
    std::vector<OptionItem> items;
    int flags;
    double radius;
    int caption, skin;
};

// The default layout as designed, one row per record in builder order. Values with three decimals are
// single-precision results shown rounded.
const std::vector<Expected>& DesignTable() {
    // Built once on the first call and shared by reference afterwards. In the rows, the tab values
    // 0, 7 and 1 equal the page numbers of the Main, Perform and Advanced rows. The enabled switch
    // maps On to 0 and Off to 1, while the trails switch maps On to 1.
    static const std::vector<Expected> rows = {
        {1, "wordmark", 26, 2, 44, 19, 366.714, 68, -1, 0, 16, {}, 0, 0, 0, 0},
        {2, "preset prev", 14, 2, 571, 27, 58, 52, -1, 0, 16, {}, 0, 0, 0, 0},
        {3, "preset", 15, 2, 629, 27, 279, 52, -1, 0, 20, {}, 0, 0, 0, 0},
        {4, "preset next", 16, 2, 908, 27, 60, 52, -1, 0, 16, {}, 0, 0, 0, 0},
        {5, "tabs", 13, 2, 1000, 26, 502, 54, -1, 0, 20, {{"Main", 0}, {"Perform", 7}, {"Advanced", 1}}, 0, 0, 0, 0},
        {6, "", 0, 8, 21, 100, 1494, 130, -1, 0, 16, {}, 0, 0, 0, 0},
        {7, "Mix", 1, 8, 65.5, 103, 160, 24, -1, 1, 16, {}, 0, 0, 0, 0},
        {8, "Mix", 2, 8, 105.5, 123, 140, 108, kMix, 0, 16, {}, 0, 32, 1, 0},
        {9, "Filter", 1, 8, 314.5, 103, 160, 24, -1, 1, 16, {}, 0, 0, 0, 0},
        {10, "Filter", 2, 8, 354.5, 123, 140, 108, kLpf, 0, 16, {}, 0, 32, 1, 0},
        {11, "", 23, 8, 270, 118, 0, 96, -1, 0, 16, {}, 0, 0, 0, 0},
        {12, "Resonance", 1, 8, 563.5, 103, 160, 24, -1, 1, 16, {}, 0, 0, 0, 0},
        {13, "resonance front", 2, 8, 603.5, 123, 140, 108, kFilterPeak, 0, 16, {}, 0, 32, 1, 0},
        {14, "", 23, 8, 519, 118, 0, 96, -1, 0, 16, {}, 0, 0, 0, 0},
        {15, "Feedback", 1, 8, 812.5, 103, 160, 24, -1, 1, 16, {}, 0, 0, 0, 0},
        {16, "Feedback", 2, 8, 852.5, 123, 140, 108, kRegen, 0, 16, {}, 0, 32, 1, 0},
        {17, "", 23, 8, 768, 118, 0, 96, -1, 0, 16, {}, 0, 0, 0, 0},
        {18, "Glide", 1, 8, 1061.5, 103, 160, 24, -1, 1, 16, {}, 0, 0, 0, 0},
        {19, "Glide", 2, 8, 1101.5, 123, 140, 108, kGlide, 0, 16, {}, 0, 32, 1, 0},
        {20, "", 23, 8, 1017, 118, 0, 96, -1, 0, 16, {}, 0, 0, 0, 0},
        {21, "Chip age", 1, 8, 1310.5, 103, 160, 24, -1, 1, 16, {}, 0, 0, 0, 0},
        {22, "chip age front", 2, 8, 1350.5, 123, 140, 108, kCharacter, 0, 16, {}, 0, 32, 1, 0},
        {23, "", 23, 8, 1266, 118, 0, 96, -1, 0, 16, {}, 0, 0, 0, 0},
        {24, "timing strip", 0, 0, 21, 242, 1494, 64, -1, 0, 16, {}, 0, 0, 0, 0},
        {25, "delay module", 20, 0, 21, 242, 940, 64, kTimeMs, 0, 18, {}, FAltShape, 0, 0, 0},
        {26, "", 23, 0, 1110, 254, 0, 40, -1, 0, 16, {}, 0, 0, 0, 0},
        {27, "Sequence", 1, 0, 1130, 250, 120, 48, -1, 0, 19, {}, 0, 0, 0, 0},
        {28, "", 0, 0, 21, 316, 1494, 466, -1, 1, 16, {}, 0, 0, 0, 0},
        {29, "strip", 4, 0, 21, 316, 1494, 466, -1, 0, 16, {}, 0, 0, 0, 0},
        {30, "SEQUENCE", 1, 0, 50, 332, 300, 40, -1, 0, 30, {}, FOnDark, 0, 0, 0},
        {31, "auto step", 17, 0, 1260, 250, 243, 48, kMode, 0, 19, {{"Auto", 0}, {"Step", 1}}, 0, 0, 0, 0},
        {32, "base led", 5, 0, 196, 375, 100, 66, -1, 0, 26, {}, FOnDark, 0, 0, 0},
        {33, "base direction", 38, 0, 302, 382, 44, 32, kDirBase, 0, 15, {}, FOnDark, 0, 0, 0},
        {34, "base length", 36, 0, 156, 698, 180, 68, kLenBase, 0, 17, {}, FOnDark, 0, 0, 0},
        {35, "step 1 led", 5, 0, 553.333, 375, 80, 66, -1, 1, 26, {}, FOnDark, 0, 0, 0},
        {36, "Interval 1", 3, 0, 509.333, 443, 168, 168, kInt1, 0, 16, {}, FOnDark, 62, 2, 1},
        {37, "step 1 on", 6, 0, 639.333, 382, 62, 32, kStep1On, 1, 15, {}, FAltShape, 0, 0, 0},
        {38, "step 1 direction", 38, 0, 701.333, 382, 44, 32, kDirInt1, 1, 15, {}, FOnDark | FAltShape, 0, 0, 0},
        {39, "step 1 length", 36, 0, 503.333, 698, 180, 68, kLenInt1, 1, 17, {}, FOnDark, 0, 0, 0},
        {40, "step 2 led", 5, 0, 900, 375, 80, 66, -1, 2, 26, {}, FOnDark, 0, 0, 0},
        {41, "Interval 2", 3, 0, 856, 443, 168, 168, kInt2, 1, 16, {}, FOnDark, 62, 2, 1},
        {42, "step 2 on", 6, 0, 986, 382, 62, 32, kStep2On, 2, 15, {}, FAltShape, 0, 0, 0},
        {43, "step 2 direction", 38, 0, 1048, 382, 44, 32, kDirInt2, 2, 15, {}, FOnDark | FAltShape, 0, 0, 0},
        {44, "step 2 length", 36, 0, 850, 698, 180, 68, kLenInt2, 2, 17, {}, FOnDark, 0, 0, 0},
        {45, "step 3 led", 5, 0, 1246.667, 375, 80, 66, -1, 3, 26, {}, FOnDark, 0, 0, 0},
        {46, "Interval 3", 3, 0, 1202.667, 443, 168, 168, kInt3, 2, 16, {}, FOnDark, 62, 2, 1},
        {47, "step 3 on", 6, 0, 1332.667, 382, 62, 32, kStep3On, 3, 15, {}, FAltShape, 0, 0, 0},
        {48, "step 3 direction", 38, 0, 1394.667, 382, 44, 32, kDirInt3, 3, 15, {}, FOnDark | FAltShape, 0, 0, 0},
        {49, "step 3 length", 36, 0, 1196.667, 698, 180, 68, kLenInt3, 3, 17, {}, FOnDark, 0, 0, 0},
        {50, "Step", 1, 0, 93, 696, 56, 24, -1, 1, 17, {}, FOnDark, 0, 0, 0},
        {51, "length", 1, 0, 93, 718, 56, 24, -1, 1, 17, {}, FOnDark, 0, 0, 0},
        {52, "tap", 7, 0, 24, 812, 226, 122, -1, 0, 27, {}, 0, 0, 0, 0},
        {53, "", 23, 0, 268, 812, 0, 124, -1, 0, 16, {}, 0, 0, 0, 0},
        {54, "A", 10, 0, 300, 808, 595, 68, -1, 0, 30, {}, 0, 0, 0, 0},
        {55, "store A", 11, 0, 300, 886, 595, 48, -1, 0, 18, {}, 0, 0, 0, 0},
        {56, "B", 10, 0, 920, 808, 595, 68, -1, 1, 30, {}, 0, 0, 0, 0},
        {57, "store B", 11, 0, 920, 886, 595, 48, -1, 1, 18, {}, 0, 0, 0, 0},
        {58, "main status", 21, 0, 50, 958, 900, 30, -1, 0, 17, {}, 0, 0, 0, 0},
        {59, "", 0, 7, 21, 242, 1494, 52, -1, 1, 16, {}, 0, 0, 0, 0},
        {60, "seq line", 33, 7, 44, 242, 1230, 52, -1, 0, 18, {}, 0, 0, 0, 0},
        {61, "perform auto step", 17, 7, 1290, 244, 213, 48, kMode, 0, 19, {{"Auto", 0}, {"Step", 1}}, 0, 0, 0, 0},
        {62, "", 0, 7, 21, 302, 860, 486, -1, 1, 16, {}, 0, 0, 0, 0},
        {63, "DUB PAD", 1, 7, 46, 320, 300, 40, -1, 0, 26, {}, FOnDark, 0, 0, 0},
        {64, "pad readout", 34, 7, 236, 320, 350, 40, -1, 0, 19, {}, 0, 0, 0, 0},
        {65, "xy latch", 31, 7, 599, 308, 130, 66, kPerfXyOn, 0, 17, {}, FOnDark, 0, 0, 0},
        {66, "xy set", 31, 7, 739, 308, 130, 66, -1, 1, 17, {}, FOnDark, 0, 0, 0},
        {67, "dub pad", 28, 7, 37, 380, 828, 404, kPerfX, 0, 15, {}, 0, 0, 0, 0},
        {68, "", 0, 7, 893, 302, 210, 486, -1, 1, 16, {}, 0, 0, 0, 0},
        {69, "BEND", 1, 7, 915, 320, 160, 40, -1, 0, 26, {}, FOnDark, 0, 0, 0},
        {70, "bend readout", 34, 7, 1015, 320, 64, 40, -1, 1, 17, {}, 0, 0, 0, 0},
        {71, "bend ribbon", 29, 7, 909, 380, 178, 254, kPerfBend, 0, 15, {}, 0, 0, 0, 0},
        {72, "bend snap", 31, 7, 909, 644, 178, 66, -1, 2, 17, {}, FOnDark, 0, 0, 0},
        {73, "bend latch", 31, 7, 909, 718, 178, 66, kPerfBendOn, 3, 17, {}, FOnDark, 0, 0, 0},
        {74, "recall A", 32, 7, 1115, 302, 400, 170, -1, 0, 44, {}, 0, 0, 0, 0},
        {75, "recall B", 32, 7, 1115, 484, 400, 170, -1, 1, 44, {}, 0, 0, 0, 0},
        {76, "loop", 37, 7, 1115, 666, 400, 122, -1, 0, 20, {}, 0, 0, 0, 0},
        {77, "hold", 8, 7, 24, 808, 262, 122, kHold, 0, 27, {}, 0, 0, 0, 0},
        {78, "slow", 9, 7, 298, 808, 262, 122, kSlowdown, 0, 27, {}, 0, 0, 0, 0},
        {79, "choke", 30, 7, 572, 808, 262, 122, kPerfChoke, 0, 27, {}, 0, 0, 0, 0},
        {80, "catch arm", 31, 7, 846, 808, 96, 122, kPerfCatchArm, 4, 16, {}, 0, 0, 0, 0},
        {81, "catch", 30, 7, 954, 808, 262, 122, kPerfCatch, 1, 27, {}, 0, 0, 0, 0},
        {82, "next", 30, 7, 1228, 808, 284, 122, -1, 2, 27, {}, 0, 0, 0, 0},
        {83, "perform status", 21, 7, 50, 958, 900, 30, -1, 0, 17, {}, 0, 0, 0, 0},
        {84, "", 0, 1, 21, 100, 1494, 262, -1, 0, 16, {}, 0, 0, 0, 0},
        {85, "INTERVALS", 1, 1, 48, 118, 300, 26, -1, 0, 20, {}, 0, 0, 0, 0},
        {86, "Pitch selection", 1, 1, 50, 166, 350, 30, -1, 0, 18, {}, 0, 0, 0, 0},
        {87, "intervals", 17, 1, 50, 210, 360, 48, kIntFree, 0, 18, {{"Musical", 0}, {"Continuous", 1}}, 0, 0, 0, 0},
        {88, "Musical: familiar interval positions", 1, 1, 50, 282, 360, 26, -1, 0, 17, {}, 0, 0, 0, 0},
        {89, "Continuous: fine pitch adjustments", 1, 1, 50, 312, 360, 26, -1, 0, 17, {}, 0, 0, 0, 0},
        {90, "FILTER", 1, 1, 482, 118, 200, 26, -1, 0, 20, {}, 0, 0, 0, 0},
        {91, "Cutoff", 1, 1, 460, 160, 140, 24, -1, 1, 18, {}, 0, 0, 0, 0},
        {92, "Cutoff", 2, 1, 466, 186, 128, 152, kLpf, 0, 16, {}, 0, 40, 0, 0},
        {93, "Resonance", 1, 1, 592, 160, 140, 24, -1, 1, 18, {}, 0, 0, 0, 0},
        {94, "Resonance", 2, 1, 598, 186, 128, 152, kFilterPeak, 0, 16, {}, 0, 40, 0, 0},
        {95, "CHARACTER", 1, 1, 781, 118, 200, 26, -1, 0, 20, {}, 0, 0, 0, 0},
        {96, "Ducking", 1, 1, 778, 160, 140, 24, -1, 1, 18, {}, 0, 0, 0, 0},
        {97, "Ducking", 2, 1, 778, 186, 140, 152, kDuck, 0, 16, {}, 0, 40, 0, 0},
        {98, "Drive", 1, 1, 946, 160, 140, 24, -1, 1, 18, {}, 0, 0, 0, 0},
        {99, "Drive", 2, 1, 946, 186, 140, 152, kDrive, 0, 16, {}, 0, 40, 0, 0},
        {100, "STEREO", 1, 1, 1156, 118, 200, 26, -1, 0, 20, {}, 0, 0, 0, 0},
        {101, "Width", 1, 1, 1158, 160, 140, 24, -1, 1, 18, {}, 0, 0, 0, 0},
        {102, "Width", 2, 1, 1158, 186, 140, 152, kWidth, 0, 16, {}, 0, 40, 0, 0},
        {103,
         "stereo mode",
         17,
         1,
         1328,
         182,
         158,
         108,
         kStereo,
         0,
         18,
         {{"Dual", 0}, {"Ping-pong", 1}},
         FStacked,
         0,
         0,
         0},
        {104, "", 23, 1, 446, 120, 0, 226, -1, 0, 16, {}, 0, 0, 0, 0},
        {105, "", 23, 1, 747, 120, 0, 226, -1, 0, 16, {}, 0, 0, 0, 0},
        {106, "", 23, 1, 1121, 120, 0, 226, -1, 0, 16, {}, 0, 0, 0, 0},
        {107, "", 0, 1, 21, 375, 1494, 400, -1, 1, 16, {}, 0, 0, 0, 0},
        {108, "WOBBLE", 1, 1, 70, 398, 300, 40, -1, 0, 30, {}, FOnDark, 0, 0, 0},
        {109, "Moves the delay time (pitch)", 1, 1, 244, 404, 290, 30, -1, 0, 17, {}, FOnDark, 0, 0, 0},
        {110, "Speed", 1, 1, 108, 459, 160, 26, -1, 1, 19, {}, FOnDark, 0, 0, 0},
        {111, "Speed", 2, 1, 108, 485, 160, 168, kModSpeed, 0, 16, {}, FOnDark, 48, 0, 1},
        {112, "Depth", 1, 1, 312, 459, 160, 26, -1, 1, 19, {}, FOnDark, 0, 0, 0},
        {113, "Depth", 2, 1, 312, 485, 160, 168, kModDepth, 0, 16, {}, FOnDark, 48, 0, 1},
        {114, "Shape", 1, 1, 88, 666, 120, 26, -1, 0, 19, {}, FOnDark, 0, 0, 0},
        {115, "shape", 12, 1, 86, 696, 216, 48, kModShape, 0, 19, {}, 0, 0, 0, 0},
        {116, "Motion", 1, 1, 326, 666, 120, 26, -1, 0, 19, {}, FOnDark, 0, 0, 0},
        {117, "motion", 18, 1, 326, 696, 172, 48, kModRand, 0, 19, {}, 0, 0, 0, 0},
        {118, "", 23, 1, 550, 405, 0, 340, -1, 1, 16, {}, 0, 0, 0, 0},
        {119, "MOVEMENT", 1, 1, 588, 398, 300, 40, -1, 0, 30, {}, FOnDark, 0, 0, 0},
        {120, "Target", 1, 1, 705, 450, 180, 26, -1, 1, 19, {}, FOnDark, 0, 0, 0},
        {121, "Rate", 1, 1, 916, 450, 120, 26, -1, 1, 19, {}, FOnDark, 0, 0, 0},
        {122, "Depth", 1, 1, 1092, 450, 120, 26, -1, 1, 19, {}, FOnDark, 0, 0, 0},
        {123, "Shape", 1, 1, 1260, 450, 212, 26, -1, 1, 19, {}, FOnDark, 0, 0, 0},
        {124, "", 23, 1, 578, 611, 896, 0, -1, 2, 16, {}, 0, 0, 0, 0},
        {125, "lane 1 badge", 24, 1, 590, 510, 90, 40, -1, 0, 22, {}, 0, 0, 0, 0},
        {126, "lane 1 target", 18, 1, 705, 504, 180, 52, kBn1Target, 0, 19, {}, 0, 0, 0, 0},
        {127, "lane 1 hint", 25, 1, 712, 564, 188, 26, -1, 0, 18, {}, 0, 0, 0, 0},
        {128, "lane 1 rate", 2, 1, 916, 478, 120, 132, kBn1Rate, 0, 16, {}, FOnDark, 30, 0, 1},
        {129, "lane 1 depth", 2, 1, 1092, 478, 120, 132, kBn1Depth, 0, 16, {}, FOnDark, 30, 0, 1},
        {130, "lane 1 shape", 12, 1, 1260, 505, 212, 50, kBn1Shape, 0, 18, {}, 0, 0, 0, 0},
        {131, "lane 2 badge", 24, 1, 590, 655, 90, 40, -1, 1, 22, {}, 0, 0, 0, 0},
        {132, "lane 2 target", 18, 1, 705, 649, 180, 52, kBn2Target, 1, 19, {}, 0, 0, 0, 0},
        {133, "lane 2 hint", 25, 1, 712, 709, 188, 26, -1, 1, 18, {}, 0, 0, 0, 0},
        {134, "lane 2 rate", 2, 1, 916, 623, 120, 132, kBn2Rate, 1, 16, {}, FOnDark, 30, 0, 1},
        {135, "lane 2 depth", 2, 1, 1092, 623, 120, 132, kBn2Depth, 1, 16, {}, FOnDark, 30, 0, 1},
        {136, "lane 2 shape", 12, 1, 1260, 650, 212, 50, kBn2Shape, 1, 18, {}, 0, 0, 0, 0},
        {137, "", 0, 1, 21, 785, 1494, 172, -1, 0, 16, {}, 0, 0, 0, 0},
        {138, "MIDI", 1, 1, 64, 806, 200, 26, -1, 0, 20, {}, 0, 0, 0, 0},
        {139,
         "midi mode",
         17,
         1,
         170,
         820,
         428,
         48,
         kMidiMode,
         0,
         19,
         {{"Off", 0}, {"Play", 1}, {"Step", 2}},
         0,
         0,
         0,
         0},
        {140, "Root", 1, 1, 64, 888, 80, 34, -1, 0, 18, {}, 0, 0, 0, 0},
        {141, "root", 19, 1, 170, 882, 305, 46, kMidiRoot, 0, 18, {}, 0, 0, 0, 0},
        {142, "OUTPUT", 1, 1, 748, 806, 200, 26, -1, 0, 20, {}, 0, 0, 0, 0},
        {143, "Level", 1, 1, 875, 792, 120, 22, -1, 1, 17, {}, 0, 0, 0, 0},
        {144, "Level", 2, 1, 875, 810, 120, 144, kOut, 0, 16, {}, 0, 36, 0, 0},
        {145, "Effect enabled", 1, 1, 1045, 818, 190, 26, -1, 0, 18, {}, 0, 0, 0, 0},
        {146, "enabled", 17, 1, 1044, 850, 196, 50, kBypass, 0, 19, {{"On", 0}, {"Off", 1}}, 0, 0, 0, 0},
        {147, "Keep echo tails", 1, 1, 1279, 818, 200, 26, -1, 0, 18, {}, 0, 0, 0, 0},
        {148, "trails", 17, 1, 1278, 850, 196, 50, kTrails, 0, 19, {{"On", 1}, {"Off", 0}}, 0, 0, 0, 0},
        {149, "", 23, 1, 694, 805, 0, 135, -1, 0, 16, {}, 0, 0, 0, 0},
        {150, "footer status", 21, 1, 50, 966, 900, 30, -1, 0, 17, {}, 0, 0, 0, 0},
    };
    return rows;
}

TEST(DefaultLayout, MatchesTheDesignTableFieldByField) {
    const std::vector<LayoutRecord> records = BuildDefaultLayout();
    const std::vector<Expected>& table = DesignTable();
    // Both sizes are asserted before the loop, so every index is valid in both lists.
    ASSERT_EQ(records.size(), 150u);
    ASSERT_EQ(table.size(), 150u);
    for (size_t i = 0; i < records.size(); ++i) {
        const LayoutRecord& r = records[i];
        const Expected& e = table[i];
        // Each failure names the row by number and name.
        SCOPED_TRACE(testing::Message() << "record " << e.number << " \"" << e.name << "\"");
        EXPECT_EQ(r.name, e.name);
        EXPECT_EQ(r.kind, e.kind);
        EXPECT_EQ(r.page, e.page);
        // Positions and sizes may differ by 5e-4 because the table rounds to three decimals; every
        // other field must match exactly.
        EXPECT_NEAR(r.x, e.x, 5e-4);
        EXPECT_NEAR(r.y, e.y, 5e-4);
        EXPECT_NEAR(r.w, e.w, 5e-4);
        EXPECT_NEAR(r.h, e.h, 5e-4);
        EXPECT_EQ(r.param, e.param);
        EXPECT_EQ(r.style, e.style);
        EXPECT_EQ(r.size, e.size);
        // Items must match in order, name and value alike.
        EXPECT_EQ(r.items, e.items);
        // Each bit of the row's flags is decoded into its own boolean.
        EXPECT_EQ(r.stacked, (e.flags & FStacked) != 0);
        EXPECT_EQ(r.onDark, (e.flags & FOnDark) != 0);
        EXPECT_EQ(r.altShape, (e.flags & FAltShape) != 0);
        EXPECT_EQ(r.knobRadius, e.radius);
        EXPECT_EQ(r.captionStyle, e.caption);
        EXPECT_EQ(r.knobSkin, e.skin);
    }
}

TEST(DefaultLayout, ComputedRowsLandOnSinglePrecisionValues) {
    const std::vector<LayoutRecord> records = BuildDefaultLayout();
    // Step columns sit at 246, 593.333, 940 and 1286.667. Each step's rows hang off its column:
    // the LED 40 left (the base LED 50 left, being 100 wide), the interval knob 84 left, the on
    // switch 46 right, the direction 108 right, and the length 90 left.
    EXPECT_EQ(StepColumnX(0), 246.0f);
    EXPECT_EQ(StepColumnX(2), 940.0f);
    EXPECT_NEAR(StepColumnX(1), 593.333, 5e-4);
    EXPECT_NEAR(StepColumnX(3), 1286.667, 5e-4);
    EXPECT_EQ(StepName(0), "base");
    EXPECT_EQ(StepName(3), "step 3");
    // "step 1 led" is the single-precision difference, not the rounded decimal.
    EXPECT_EQ(records[34].name, "step 1 led");
    EXPECT_EQ(records[34].x, StepColumnX(1) - 40.0f);
    EXPECT_EQ(records[31].name, "base led");
    EXPECT_EQ(records[31].x, 196.0f);
    EXPECT_EQ(records[31].w, 100.0f);
    // The wordmark's width is its height of 68 scaled by 906/168, about 366.714, and must equal
    // the float product exactly.
    EXPECT_EQ(records[0].w, 68.0f * 906.0f / 168.0f);
    EXPECT_EQ(records[0].name, "wordmark");
    EXPECT_EQ(records[149].name, "footer status");
}

// Counts every record per page. Among records that are neither body kinds nor readouts, it also
// checks that each name is new.
TEST(DefaultLayout, ControlNamesAreDistinctAndCounted) {
    const std::vector<LayoutRecord> records = BuildDefaultLayout();
    std::set<std::string> names;
    int controls = 0;
    // Pages in the table run 0..8, so nine slots suffice; 5 + 18 + 35 + 25 + 67 = 150, every
    // record.
    int perPage[9] = {};
    for (const LayoutRecord& r : records) {
        ++perPage[r.page];
        if (!IsBodyKind(r.kind) && r.kind != KindReadout) {
            ++controls;
            // insert reports false in .second for a name already present, and the failure prints
            // that name.
            EXPECT_TRUE(names.insert(r.name).second) << r.name;
        }
    }
    EXPECT_EQ(controls, 76);
    EXPECT_EQ(perPage[PageAlways], 5);
    EXPECT_EQ(perPage[PageFront], 18);
    EXPECT_EQ(perPage[PageMain], 35);
    EXPECT_EQ(perPage[PagePerform], 25);
    EXPECT_EQ(perPage[PageAdvanced], 67);
}

// Only the stereo mode row is stacked. altShape belongs to the delay module and to the three
// steps' on and direction rows.
TEST(DefaultLayout, FlagsBelongToTheirFewRecords) {
    std::set<std::string> stacked, alt;
    for (const LayoutRecord& r : BuildDefaultLayout()) {
        if (r.stacked) stacked.insert(r.name);
        if (r.altShape) alt.insert(r.name);
    }
    EXPECT_EQ(stacked, (std::set<std::string>{"stereo mode"}));
    EXPECT_EQ(alt, (std::set<std::string>{"delay module", "step 1 on", "step 2 on", "step 3 on", "step 1 direction",
                                          "step 2 direction", "step 3 direction"}));
}

// EffectivePage(0, 0) shows front and always-visible records and hides advanced and perform ones;
// EffectivePage(0, 1) hides front records.
TEST(DefaultLayout, PagesShowTheirRecords) {
    const std::vector<LayoutRecord> records = BuildDefaultLayout();
    for (const LayoutRecord& r : records) {
        SCOPED_TRACE(r.name);
        if (r.page == PageFront || r.page == PageAlways) {
            EXPECT_TRUE(IsVisibleOn(r.page, EffectivePage(0, 0)));
        }
        if (r.page == PageAdvanced || r.page == PagePerform) {
            EXPECT_FALSE(IsVisibleOn(r.page, EffectivePage(0, 0)));
        }
        if (r.page == PageFront) {
            EXPECT_FALSE(IsVisibleOn(r.page, EffectivePage(0, 1)));
        }
    }
}

// Each call returns a new vector. Clearing the tabs' three items in one copy leaves another copy,
// and a later build, with all three.
TEST(DefaultLayout, EachCallReturnsAFreshEqualList) {
    std::vector<LayoutRecord> a = BuildDefaultLayout();
    const std::vector<LayoutRecord> b = BuildDefaultLayout();
    a[4].items.clear();
    EXPECT_EQ(b[4].items.size(), 3u);
    EXPECT_EQ(BuildDefaultLayout()[4].items.size(), 3u);
}

}  // namespace

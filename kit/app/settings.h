#pragma once
// The standalone program's settings file, "settings.ini": the audio stream in [audio], the MIDI ports
// in [midi]. The file is the user's: lines and keys that are not ours (comments, other sections, keys a
// later version adds) are kept as they stand when we write it back.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kit::app {

struct AudioSettings {
    std::string driver = "auto";  // "auto"; "jack", "pulse" or "alsa" (Linux); "wasapi", "ds" or "asio" (Windows)
    std::string indev, outdev;    // device names; empty: the driver's default device
    int in1 = 1, in2 = 2, out1 = 1, out2 = 2;  // device channels (1-based) for the plug-in's two sides
    std::uint32_t buffer = 512;                // frames per device buffer
    std::uint32_t sr = 44100;                  // Hz

    bool operator==(const AudioSettings&) const = default;
};

struct MidiSettings {
    std::string indev = "off", outdev = "off";  // port names; "off": no port
    int inchan = 0, outchan = 0;                // 1-16, or 0 for every channel

    bool operator==(const MidiSettings&) const = default;
};

struct AppSettings {
    AudioSettings audio;
    MidiSettings midi;

    bool operator==(const AppSettings&) const = default;
};

// The folder of the settings file: $XDG_CONFIG_HOME/<folderName>, or ~/.config/<folderName> when
// XDG_CONFIG_HOME is unset or not absolute (~ is $HOME, or the password database's home folder when
// HOME is unset). Empty when no absolute folder can be had. Nothing is created here.
std::filesystem::path SettingsFolder(const std::string& folderName);
std::filesystem::path SettingsFilePath(const std::string& folderName);  // SettingsFolder() / "settings.ini", or empty

// The line ending Save writes: CRLF on Windows, where older editors show a file of LF lines as one
// line; LF elsewhere. Load reads either (and a lone CR).
#ifdef _WIN32
inline constexpr const char* kSettingsLineEnd = "\r\n";
#else
inline constexpr const char* kSettingsLineEnd = "\n";
#endif

// A key of ours whose value Load refused: the default took its place.
struct RefusedSetting {
    std::string section, key, value, used;  // key as we write it; used: the default that took its place
};

class SettingsFile {
public:
    // Reads the file. A missing, unreadable or damaged file, a missing key or a value that does not
    // parse or lies out of range gives the default for that key. Returns true when the file held every
    // key with a valid value (so writing it back would change nothing of ours). A leading UTF-8 byte
    // order mark is accepted and written back.
    bool Load(const std::filesystem::path& file);

    // True when the last Load found a file it could not read (no permission, an I/O error, not a
    // regular file, a NUL byte in it) or one too large to be ours. Save then refuses: writing would lose
    // the user's file. Lines may end in LF, CRLF or CR; Save writes kSettingsLineEnd.
    bool Unreadable() const { return mUnreadable || mTooLarge; }

    // The keys whose values the last Load refused (a value that does not parse, lies out of range or
    // names no driver), in file order; the defaults took their places.
    const std::vector<RefusedSetting>& Refused() const { return mRefused; }
    // One line per refused key for the user, naming the file, the key, its value and what is used
    // instead; empty when nothing was refused.
    std::string RefusedMessage(const std::filesystem::path& file) const;

    // Writes settings into the lines read by Load (replacing our keys' values, adding missing keys to
    // their section) and replaces the file atomically and durably (or refuses, leaving it as it is, when
    // the result would be larger than Load reads): a synced temporary file moved over
    // it, then the folder synced. A settings file that is a symbolic link keeps its link: the link's
    // target is replaced. Temporary files of earlier saves that a crash left behind for over a day are
    // removed. Returns an error text that names the settings file, empty on success.
    std::string Save(const std::filesystem::path& file) const;

    AppSettings settings;

private:
    std::vector<std::string> mLines;
    std::vector<RefusedSetting> mRefused;
    bool mTooLarge = false;
    bool mUnreadable = false;
    bool mByteOrderMark = false;
};

}  // namespace kit::app

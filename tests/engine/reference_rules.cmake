# The reference runs and their rules, shared by engine_tests and the rules' own test below.
# The stored samples are zlib streams. The engine-only cross build has no zlib for its target: there the
# tests that read or write the samples are left out, and the bit-exact hashes are still checked.
find_package(PkgConfig REQUIRED)
if(HERON_ENGINE_ONLY AND CMAKE_CROSSCOMPILING)
    pkg_check_modules(HERON_REFERENCE_ZLIB IMPORTED_TARGET zlib)
else()
    pkg_check_modules(HERON_REFERENCE_ZLIB REQUIRED IMPORTED_TARGET zlib)
endif()
target_sources(engine_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/reference_runs.cpp)
if(HERON_REFERENCE_ZLIB_FOUND)
    target_link_libraries(engine_tests PRIVATE PkgConfig::HERON_REFERENCE_ZLIB)
    target_compile_definitions(engine_tests PRIVATE HERON_REFERENCE_SAMPLES=1)
endif()

# The rules' own test: copies of the engine, each changed in one place, built into programs of their
# own that judge their runs against the stored reference, on the baseline instruction set and on the
# wider one where the processor has it. The wrong changes must be refused; the ones that only round
# differently must be accepted. The copies are made at configure time from the engine's
# sources; a change names its file, a piece of text that must occur there exactly once, and what
# replaces it, so a rewrite of the engine that moves the text stops the configuration here instead of
# testing nothing. Release builds only. A copy compiles only the sources it changes (all of them when
# it changes a header or the compile flags) and takes the rest from the engine library: the linker
# pulls a library member only for a symbol still undefined, and a changed source defines all of its own.
if(HERON_SANITIZE OR CMAKE_CROSSCOMPILING)
    return()
endif()

# The runs and the rules, and the check that judges a copy, compiled once for every copy (no copy changes
# a header they include); each copy's program compiles only its name and expectation of its own.
add_library(heron_reference_runs OBJECT ${CMAKE_CURRENT_LIST_DIR}/reference_runs.cpp)
target_link_libraries(heron_reference_runs PRIVATE PkgConfig::HERON_REFERENCE_ZLIB)
target_compile_definitions(heron_reference_runs PRIVATE HERON_REFERENCE_SAMPLES=1)
add_library(heron_reference_rules_check OBJECT ${CMAKE_CURRENT_LIST_DIR}/reference_rules_check.cpp)
target_compile_definitions(heron_reference_rules_check PRIVATE
                           "HERON_REFERENCE_DIR=\"${CMAKE_CURRENT_LIST_DIR}/reference\"")
target_link_libraries(heron_reference_rules_check PRIVATE GTest::gtest)

file(GLOB heron_engine_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/engine/*.h ${CMAKE_SOURCE_DIR}/engine/*.cpp)

# heron_engine_variant(<name> <ACCEPTED|REFUSED> <compile flags, space-separated or "">
#                      [<file> <text> <replacement>]...)
function(heron_engine_variant name expectation flags)
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/engine_variants/${name})
    math(EXPR last "${ARGC} - 1")
    set(copies)
    set(changed)
    foreach(source ${heron_engine_sources})
        get_filename_component(base ${source} NAME)
        file(READ ${source} text)
        if(ARGC GREATER 3)
            foreach(i RANGE 3 ${last} 3)
                math(EXPR j "${i} + 1")
                math(EXPR k "${i} + 2")
                if(NOT "${ARGV${i}}" STREQUAL "${base}")
                    continue()
                endif()
                string(FIND "${text}" "${ARGV${j}}" at)
                if(at EQUAL -1)
                    message(FATAL_ERROR "engine variant ${name}: engine/${base} no longer holds:\n${ARGV${j}}")
                endif()
                string(LENGTH "${ARGV${j}}" length)
                math(EXPR after "${at} + ${length}")
                string(SUBSTRING "${text}" ${after} -1 rest)
                string(FIND "${rest}" "${ARGV${j}}" again)
                if(NOT again EQUAL -1)
                    message(FATAL_ERROR "engine variant ${name}: engine/${base} holds this more than once:\n${ARGV${j}}")
                endif()
                string(REPLACE "${ARGV${j}}" "${ARGV${k}}" text "${text}")
                list(APPEND changed ${base})
            endforeach()
        endif()
        # Written through configure_file so that an unchanged copy keeps its time stamp.
        file(WRITE ${dir}/staging/${base} "${text}")
        configure_file(${dir}/staging/${base} ${dir}/engine/${base} COPYONLY)
        if(base MATCHES "\\.cpp$")
            list(APPEND copies ${dir}/engine/${base})
        endif()
    endforeach()
    # Only the changed sources, unless a header or the flags change what every source compiles to.
    set(headers_changed FALSE)
    foreach(base ${changed})
        if(base MATCHES "\\.h$")
            set(headers_changed TRUE)
        endif()
    endforeach()
    if(NOT flags AND NOT headers_changed)
        list(TRANSFORM changed PREPEND ${dir}/engine/)
        set(copies ${changed})
    endif()
    set(target engine_rule_${name})
    add_executable(${target} ${copies} ${CMAKE_CURRENT_LIST_DIR}/reference_rules_variant.cpp)
    target_include_directories(${target} BEFORE PRIVATE ${dir})
    if(flags)
        separate_arguments(flag_list UNIX_COMMAND "${flags}")
        set_source_files_properties(${copies} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS "${flag_list}")
    endif()
    set(accepted 0)
    if(expectation STREQUAL "ACCEPTED")
        set(accepted 1)
    endif()
    set(needs_fma 0)
    if(flags MATCHES "-mfma")
        set(needs_fma 1)
    endif()
    target_compile_definitions(${target} PRIVATE "HERON_REFERENCE_DIR=\"${CMAKE_CURRENT_LIST_DIR}/reference\""
                               "HERON_VARIANT=\"${name}\"" HERON_VARIANT_ACCEPTED=${accepted}
                               HERON_VARIANT_NEEDS_FMA=${needs_fma} HERON_REFERENCE_SAMPLES=1)
    if(headers_changed)
        target_sources(${target} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/reference_runs.cpp
                                         ${CMAKE_CURRENT_LIST_DIR}/reference_rules_check.cpp)
    else()
        target_sources(${target} PRIVATE $<TARGET_OBJECTS:heron_reference_runs>
                                         $<TARGET_OBJECTS:heron_reference_rules_check>)
    endif()
    target_link_libraries(${target} PRIVATE heron_engine PkgConfig::HERON_REFERENCE_ZLIB GTest::gtest_main)
    add_test(NAME ReferenceRules.${name} COMMAND ${target})
endfunction()

# Rounding only: multiply-adds fused wherever the compiler finds them (the processor must have FMA).
heron_engine_variant(fma_contraction ACCEPTED "-mfma -ffp-contract=fast")
# Rounding only: one line-filter coefficient one ulp larger.
heron_engine_variant(one_ulp_coefficient ACCEPTED ""
    dsp.cpp [[    first.SetCoefficients(g, kButterworthDamping1);]]
            [[    first.SetCoefficients(g, kButterworthDamping1);
    first.a1 = std::nextafter(first.a1, 2.0);]])

# Wrong: the SCREAM low stage's frequency coefficient 0.1 % high.
heron_engine_variant(scream_coefficient REFUSED ""
    flavors.cpp [[t.lowG = ClampedWarp(LowCutoff(), sampleRate);]]
                [[t.lowG = 1.001 * ClampedWarp(LowCutoff(), sampleRate);]])
# Wrong: the line filters' cutoff 0.1 % high.
heron_engine_variant(line_filter_cutoff REFUSED ""
    dsp.cpp [[std::tan(std::numbers::pi * cutoff / sampleRate)]] [[std::tan(std::numbers::pi * 1.001 * cutoff / sampleRate)]])
# Wrong: the clock leak's sign flipped (the single line and the paired lines).
heron_engine_variant(clock_leak_sign REFUSED ""
    delay_voice.cpp [[    s.leak = v.leakSign == 0 ? clockLeak : -clockLeak;]] [[    s.leak = v.leakSign == 0 ? -clockLeak : clockLeak;]]
    delay_voice.cpp [[    s.leak = a.leakSign == 0 ? clockLeak : -clockLeak;]] [[    s.leak = a.leakSign == 0 ? -clockLeak : clockLeak;]])
# Wrong: the saturator's bias with the other sign.
heron_engine_variant(saturator_bias_sign REFUSED ""
    delay_voice.cpp [[satBiasTanh = FastTanh(p.satBias);]] [[satBiasTanh = FastTanh(-p.satBias);]]
    delay_voice.cpp [[FastTanh(x * satDriveInverse + p.satBias)]] [[FastTanh(x * satDriveInverse - p.satBias)]])
# Wrong: the second leak low-pass left out.
heron_engine_variant(second_leak_missing REFUSED ""
    delay_voice.cpp [[        leak2 += (leak1 - leak2) * p.leakCoeff;]] [[        leak2 = leak1;]])
# Wrong: no hiss (the single line and the paired lines).
heron_engine_variant(hiss_missing REFUSED ""
    delay_voice.cpp [[    s.hiss = hiss;
    s.ring = v.buckets.data();]] [[    s.hiss = 0.0;
    s.ring = v.buckets.data();]]
    delay_voice.cpp [[    s.hiss = hiss;
    s.ringA = a.buckets.data();]] [[    s.hiss = 0.0;
    s.ringA = a.buckets.data();]])
# Wrong: the expander's attack and release swapped.
heron_engine_variant(expander_times_swapped REFUSED ""
    delay_voice.cpp [[expEnv = c + (expEnv - c) * (c > expEnv ? p.envAttack : p.envRelease);]]
                    [[expEnv = c + (expEnv - c) * (c > expEnv ? p.envRelease : p.envAttack);]])

# Rounding only: the right input's gain one ulp larger (the stereo runs).
heron_engine_variant(right_gain_one_ulp ACCEPTED ""
    delay_engine.cpp [[const double gL = gain * inLeft, gR = gain * inRight;]]
                     [[const double gL = gain * inLeft, gR = std::nextafter(gain, 2.0) * inRight;]])
# Wrong: the left and right inputs swapped.
heron_engine_variant(inputs_swapped REFUSED ""
    delay_engine.cpp [[const double gL = gain * inLeft, gR = gain * inRight;]]
                     [[const double gL = gain * inRight, gR = gain * inLeft;]])
# Wrong: the lines' input halved at width 0 (the pair without the width line).
heron_engine_variant(width_zero_input_halved REFUSED ""
    delay_engine.cpp [[DelayVoice::TickPair(voices[0], voices[1], inPairA, pingPong ? fbRight : fbLeft, inPairB,]]
                     [[DelayVoice::TickPair(voices[0], voices[1], 0.5 * inPairA, pingPong ? fbRight : fbLeft, 0.5 * inPairB,]])
# Wrong: a pair of lines with noise of their own drawing one noise for both.
heron_engine_variant(pair_noise_shared REFUSED ""
    delay_voice.cpp [[: a.noiseState == b.noiseState ? PairNoise::kShared]] [[: a.noiseState != 0 ? PairNoise::kShared]])
# Wrong: the SCREAM saturators' clamp to +-1 from 3 on instead of from 4.97 (the single lane and the pair).
heron_engine_variant(saturator_clamp_moved REFUSED ""
    flavors.h [[    if (x < -4.97) return -1.0;
    if (x > 4.97) return 1.0;]] [[    if (x < -3.0) return -1.0;
    if (x > 3.0) return 1.0;]]
    flavors.cpp [[    const Pair high = _mm_cmpgt_pd(x, Splat(4.97));
    const Pair low = _mm_cmplt_pd(x, Splat(-4.97));]] [[    const Pair high = _mm_cmpgt_pd(x, Splat(3.0));
    const Pair low = _mm_cmplt_pd(x, Splat(-3.0));]])

#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// The folder of user preset files, shared by the plug-in and the standalone program: one ".chpreset"
// file per preset under "<per-user data folder>/Orchid Works/Cobalt Heron/Presets". To the store a
// preset file is a byte string; it keeps no state between calls and finds the folder again each time,
// so a folder removed while the program runs is recreated on the next save.
//
// File names travel to and from callers as UTF-8; names are checked and normalised as UTF-16, so the
// 64-unit limit means the same thing on every platform. Operations that can fail return a message for
// the editor's status line, empty on success. Nothing here throws. User-interface thread only.

inline constexpr std::string_view kPresetExtension = ".chpreset";
inline constexpr std::size_t kPresetNameMaxUnits = 64;
inline constexpr std::size_t kPresetFileMaxBytes = 1048576;  // 1 MiB; a file the program writes is < 3 kB

inline constexpr std::string_view kPresetNameMessage = "Use 1 to 64 characters, without / \\ : * ? \" < > or |";
inline constexpr std::string_view kPresetUnavailableMessage = "Preset is unavailable.";
inline constexpr std::string_view kCouldNotSaveMessage = "Could not save. Please try again.";
inline constexpr std::string_view kNameExistsMessage = "That name exists. Choose another name.";
inline constexpr std::string_view kCouldNotRenameMessage = "Could not rename. Please try again.";
inline constexpr std::string_view kCouldNotDeleteMessage = "Could not delete.";

// For failures that trying again will not mend, the message says what stands in the way instead.
inline constexpr std::string_view kReadOnlyPresetMessage = "This preset's file is read-only. Use Save As.";
inline constexpr std::string_view kReservedNameMessage = "Windows keeps that name for a device. Choose another.";
inline constexpr std::string_view kNameRefusedBySystemMessage = "The disk refuses that name. Choose another.";
inline constexpr std::string_view kSaveFolderReadOnlyMessage = "Could not save: the preset folder is read-only.";
inline constexpr std::string_view kSaveDiskFullMessage = "Could not save: the disk is full.";
inline constexpr std::string_view kRenameFolderReadOnlyMessage = "Could not rename: the preset folder is read-only.";

// The preset folder, created when missing; empty when it cannot be had (no home, or a file in the way).
std::filesystem::path PresetFolder();

// Strict UTF-8 to UTF-16 and back; empty for empty or ill-formed input.
std::u16string Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::u16string_view text);

// The file name for a typed preset name: trimmed of white space, normalised to form C, 1 to 64 UTF-16
// units, no leading or trailing full stop, no control character or DEL, none of / \ : * ? " < > |,
// followed by ".chpreset". Empty when the name is refused.
std::u16string PresetFileNameFromName(std::string_view name);

// The full path for a listed file name (the file need not exist), or empty when the name could lead
// outside the folder or to another file: a separator, a control character (NUL included) or, on
// Windows, a colon (a drive or a data stream there) in it, or no ".chpreset" ending (letter case
// ignored) after at least one character.
std::filesystem::path PresetPathFromFileName(std::string_view fileName);

// The name shown for a listed file: the file name without an exact ".chpreset" ending.
std::string PresetDisplayName(std::string_view fileName);

// Natural, case-insensitive order in the user's collation locale ("Take 2" before "Take 10").
bool NaturalNameLess(std::u16string_view a, std::u16string_view b);

// The preset files in the folder (regular files, links by their target, ".chpreset" in any letter
// case), as UTF-8 file names in natural order; names that collate equal come in code-unit order.
// Names that PresetPathFromFileName would refuse are left out, since they could be neither loaded nor
// changed. When the folder cannot be read the failure goes to the debug output and to *error (when
// given), and the names read before it are returned. The second form sorts in the given locale.
std::vector<std::string> ListUserPresets(std::error_code* error = nullptr);
std::vector<std::string> ListUserPresets(std::string_view localeId, std::error_code* error = nullptr);

// The whole file, or empty when it is missing, empty, above 1 MiB, not a regular file or cut short.
std::vector<std::uint8_t> ReadPresetFile(std::string_view fileName);

// Writes bytes to a new file (never over an existing one) and flushes them to the device.
bool WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// folder + ".pending-{GUID}": a name that never ends with ".chpreset", so listings never show it.
std::filesystem::path PendingTempPath(const std::filesystem::path& folder);

// Saves bytes as a new preset; never replaces an existing file. On success *writtenFileName (when
// given) receives the file name actually written (the trimmed, normalised name + ".chpreset").
// Save, save as and rename say "Please try again" only for failures that may pass; a read-only folder,
// a full disk or a name the system keeps for itself get a message of their own.
std::string CreatePresetFile(std::string_view name, const std::vector<std::uint8_t>& bytes,
                             std::string* writtenFileName = nullptr);

// Rename, overwrite and delete act only on a regular file (or a link to one): with a folder, a FIFO or a
// dangling link under the preset's name they refuse with their failure message and change nothing.

// Replaces a listed preset's content in one step (recreating it when it was deleted meanwhile). A
// preset file its owner made read-only is left as it is, with a message that says so; the new file
// keeps the mode of the one it replaces.
std::string OverwritePresetFile(std::string_view fileName, const std::vector<std::uint8_t>& bytes);

// Gives a listed preset a new typed name; never replaces another file. On success *newFileName (when
// given) receives the file name the preset now has.
std::string RenamePresetFile(std::string_view fileName, std::string_view newName, std::string* newFileName = nullptr);

std::string DeletePresetFile(std::string_view fileName);

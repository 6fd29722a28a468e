#pragma once
// The update check of the IDE and of the driver libraries' settings dialogs.
//
// Over HTTPS, the update server (a setting) is asked for its mirror list
// (update/WEB.TXT, kept in the check's folder), then for the version list
// (update/EMU/UPDATE.TXT); when the server cannot be reached, every line of
// the kept mirror list is tried in turn. Entries "NAME, Vnnn" give the
// versions (nnn: decimal characters read as hexadecimal digits). The updater
// update/EMU/PXU.EXE is fetched with its Ed25519 signature PXU.EXE.SIG when
// the list names another updater version than expected, or when it is
// missing. When the program's own file has another version the user is asked,
// and the updater is started only when its signature verifies against the
// public key (a setting with a built-in default); an unverified or missing
// updater is reported and nothing runs.
#include "common/Messages.h"
#include "update/Launcher.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orlo {

// The maker's public key for the updater's signature: 32 bytes, hex.
inline constexpr const char *DefaultUpdatePublicKey =
    "71adb6aabf2f9e31bf8dc0ef7458bf287293da57b4e258a4a5c7ac9d53b846d9";

struct TUpdateSettings {
    std::string Host = std::string(DefaultUpdateHost); // host[:port], no scheme
    std::string PublicKey = DefaultUpdatePublicKey;    // Ed25519, 64 hex digits
    std::vector<std::filesystem::path> ExtraCaFiles;   // further trusted certificates (PEM)
    int TimeoutMs = 188888;                            // per request
};

// The settings from UserConfigDir()/update.ini ("Host=..." and
// "PublicKey=..." lines; others ignored), defaults for what it lacks.
TUpdateSettings LoadUpdateSettings();

// Who is checking: the IDE ("ORLOSTC.EXE", 285h), VSK_51 or VSK_ARM
// ("VSK_51.DLL" or "VSK_ARM.DLL", 160h).
struct TUpdateTarget {
    std::string OwnName;                  // the name in the version list, upper case
    uint32_t OwnVersion = 0;
    uint32_t UpdaterVersion = 0x310;      // the updater version this program expects
    std::filesystem::path Folder;         // WEB.TXT, PXU.EXE and PXU.EXE.SIG (per user)
    std::filesystem::path ShippedFolder;  // a WEB.TXT shipped with the program, read when Folder has none
    std::filesystem::path OwnFile;        // the file the updater replaces
};

// The check's folder for a program: UserCacheDir()/update.
std::filesystem::path DefaultUpdateFolder();

struct TUpdateEntry {
    std::string Name;     // upper case
    uint32_t Version = 0;
    uint8_t Changed = 0;  // to be fetched by the updater
};

inline constexpr size_t MaxUpdateEntries = 200;
inline constexpr size_t MaxMirrorLines = 100;

// Whether signature (64 bytes) is the Ed25519 signature of data under
// publicKeyHex; false with the reason otherwise.
bool VerifyEd25519(const std::vector<uint8_t> &data, const std::vector<uint8_t> &signature,
                   const std::string &publicKeyHex, std::string *why = nullptr);

class TUpdateCheck {
public:
    enum class TOutcome {
        ConnectFailed, // message 2120 shown
        NoUpdate,      // message 2121 shown
        Declined,      // 2122 answered No
        Started,       // the updater runs: the caller closes its window
        NotVerified,   // the updater is missing or its signature does not verify: reported
        StartFailed,   // the updater could not be started: reported
    };

    TUpdateCheck(TUpdateSettings settings, TUpdateTarget target);

    // The whole check with its messages (the owner's catalogue gives 2120 to
    // 2122 in its language) through Prompt(); the updater through launcher.
    TOutcome Run(const TMessageCatalogue &messages, bool chinese, const TLauncher &launcher = StartDetachedProgram);

    // Steps of the check, on the request state below.
    void HttpGet(const std::string &Name);
    bool HttpDownload(const std::string &Name, const std::filesystem::path &TargetFile);
    void ParseHttpStatus();
    void SaveMirrorList();
    void ParseUpdateList();
    bool CheckUpdateVersions(const std::string &OwnName, uint32_t OwnVersion);
    void DownloadUpdater();
    // Tries every line of the kept mirror list until one answers.
    bool TryMirrors();
    // The updater's parameter text: base, the own file, ", EMU", the changed names.
    std::string BuildUpdaterParams() const;
    // Checks the updater against its signature before it may run.
    bool VerifyUpdater(std::string *why) const;

    std::string UpdateBase;
    std::string HttpHeader;
    std::string HttpBody;
    uint8_t HttpFailed = 1;
    int HttpStatus = 0;
    std::vector<TUpdateEntry> UpdateTable;
    std::string UpdaterPath;
    std::string UpdaterParams;

    const TUpdateSettings &Settings() const { return settings_; }
    const TUpdateTarget &Target() const { return target_; }

private:
    TUpdateSettings settings_;
    TUpdateTarget target_;
};

} // namespace orlo

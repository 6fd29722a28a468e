// Where the ARM driver's settings come from: the host's option text and the
// host's project file (an XML file of targets), which names the device, its
// vendor, pack, CPU, clock and flash algorithms.
#include "driverarm/ArmOptions.h"

#include "common/Platform.h"
#include "common/TextCodec.h"
#include "driver51/OptionText.h"

#include <QXmlStreamReader>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace orlo::driver::arm {

namespace {

// ReadProjectText also cuts its text at this length, and reports a premature end at exactly this
// length as a cut rather than a damaged file.
constexpr size_t ProjectTextLimit = 65535;
// Once this many names are held, each later project name overwrites the last slot instead of
// growing the list.
constexpr size_t ProjectNameLimit = 256;

size_t LastSeparator(const std::string &path) { return path.find_last_of("\\/"); }

// At most max bytes, cut before a UTF-8 sequence that would not fit whole.
std::string BoundedUtf8(const std::string &s, size_t max = OptionTextMax) { return CutUtf8(s, max); }

// Compares ASCII letters without case, so "APP.UVPROJX" matches ".uvprojx". The casts to uint8_t
// keep bytes above 127 from reaching tolower as negative values.
bool EndsWithNoCase(const std::string &s, const std::string &tail)
{
    if (s.size() < tail.size())
        return false;
    for (size_t i = 0; i < tail.size(); ++i) {
        char a = s[s.size() - tail.size() + i], b = tail[i];
        if (std::tolower(uint8_t(a)) != std::tolower(uint8_t(b)))
            return false;
    }
    return true;
}

// Text up to a blank (or the end).
std::string ReadWord(TOptParse &p)
{
    // Characters past OptionTextMax are still consumed but dropped, so the parser always stops at
    // the blank or the end.
    std::string s;
    while (!p.End && p.Here() != ' ') {
        if (s.size() < OptionTextMax)
            s += p.Here();
        p.OptNextChar();
    }
    return s;
}

// Past three '$', then the text up to ')'.
std::string ReadPackPath(TOptParse &p)
{
    // Each '$' is counted before the step past it, so the loop leaves the parser just after the
    // third '$'. The ')' that ends the read below is not consumed.
    for (int dollars = 0; dollars < 3 && !p.End; p.OptNextChar())
        if (p.Here() == '$')
            ++dollars;
    std::string s;
    while (!p.End && p.Here() != ')') {
        if (s.size() < OptionTextMax)
            s += p.Here();
        p.OptNextChar();
    }
    return s;
}

} // namespace

// Example: projects "Blinky" and "Blinky_Target" next to the file "Blinky_Target1.out". The longer
// name is tried first but is followed by '1', not '_', so it fails. "Blinky" is followed by '_',
// so the result is the folder plus "Blinky", a base name without extension for LoadProjectText.
std::string LocateProjectFromCap(const std::string &projectPath)
{
    size_t cut = LastSeparator(projectPath);
    std::string folder = cut == std::string::npos ? std::string() : projectPath.substr(0, cut + 1);
    std::string fileName = cut == std::string::npos ? projectPath : projectPath.substr(cut + 1);
    std::vector<std::string> names;
    std::error_code ec;
    // An empty folder means the current directory. Any error ends the scan quietly, so an
    // unreadable folder yields an empty result.
    std::filesystem::directory_iterator it(folder.empty() ? std::filesystem::path(".") : std::filesystem::path(folder),
                                           ec),
        end;
    for (; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (!EndsWithNoCase(name, ".uvprojx"))
            continue;
        // Drops the 8 characters of ".uvprojx", keeping the name's own case.
        name.resize(name.size() - 8);
        if (names.size() < ProjectNameLimit)
            names.push_back(name);
        else
            names.back() = name;
    }
    // Sorting longest first keeps a project name from matching ahead of a longer one that it
    // begins. The stable sort keeps directory order between names of equal length.
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string &a, const std::string &b) { return a.size() > b.size(); });
    for (const std::string &name : names) {
        if (!name.empty() && fileName.size() > name.size() && fileName.compare(0, name.size(), name) == 0 &&
            fileName[name.size()] == '_')
            return folder + name;
    }
    return {};
}

// Example: "D:\w\Objects\app.axf" loses the last 8 characters of its folder ("Objects\") and
// ".axf", giving "D:\w\app".
std::string LocateProjectFromEnum(const std::string &imagePath)
{
    size_t cut = LastSeparator(imagePath);
    std::string folder = cut == std::string::npos ? std::string() : imagePath.substr(0, cut + 1);
    std::string name = cut == std::string::npos ? imagePath : imagePath.substr(cut + 1);
    if (folder.find("Objects\\") != std::string::npos || folder.find("Objects/") != std::string::npos)
        folder.resize(folder.size() - 8);
    if (name.find(".axf") != std::string::npos)
        name.resize(name.size() - 4);
    return folder + name;
}

// Only -F items change o. -FD and -FC set the algorithm RAM start and size. -FF, -FS, -FL and -FP
// fill the AlgorithmList entry named by the index read after the letter. The number of -FN is read
// and dropped.
void ApplyFlashDriverText(TDriverOptions &o, const std::string &text)
{
    TOptParse p(text.c_str());
    while (p.NextOption()) {
        // Non-F items are skipped; the End checks stop the loop once the text is used up.
        if (p.TakeLetter() != 'F') {
            if (p.End)
                break;
            continue;
        }
        char f = p.TakeLetter();
        int k = 0;
        switch (f) {
        case 'D': o.AlgorithmRamStart = p.OptReadHex(); break;
        case 'C': o.AlgorithmRamSize = p.OptReadHex(); break;
        case 'F': k = p.OptReadIndex1(); o.AlgorithmList[size_t(k)].FileName = ReadWord(p); break;
        case 'S': k = p.OptReadIndex1(); o.AlgorithmList[size_t(k)].Start = p.OptReadHex(); break;
        case 'L': k = p.OptReadIndex1(); o.AlgorithmList[size_t(k)].Size = p.OptReadHex(); break;
        case 'P': k = p.OptReadIndex1(); o.AlgorithmList[size_t(k)].PackFolder = ReadPackPath(p); break;
        case 'N': p.OptReadNumber(); break;
        default: break;
        }
        if (p.End)
            break;
    }
    // Each entry with a pack path is split into folder and file name, replacing any -FF name.
    // Example: "C:\\Packs\\Dev\\X" collapses to "C:\Packs\Dev\X", giving folder "C:\Packs\Dev" and
    // file "X.FLM".
    for (TAlgorithmEntry &a : o.AlgorithmList) {
        if (a.PackFolder.empty())
            continue;
        // Paths written with doubled separators name the same files.
        std::string path;
        for (char c : a.PackFolder)
            if (c != '\\' || path.empty() || path.back() != '\\')
                path += c;
        size_t cut = path.find_last_of('\\');
        a.FileName = cut == std::string::npos ? path : path.substr(cut + 1);
        a.PackFolder = cut == std::string::npos ? std::string() : path.substr(0, cut);
        if (a.FileName.find('.') == std::string::npos)
            a.FileName = BoundedUtf8(a.FileName + ".FLM");
    }
}

namespace {

// The first 65535 bytes of the first of base.uvprojx and base.uvproj that
// opens; false with the reason when neither does.
bool LoadProjectText(const std::string &base, std::string &text, std::string &file, std::string &error)
{
    for (const char *ext : {".uvprojx", ".uvproj"}) {
        // Regular files only: a FIFO or a device in the project's place is
        // an error, never a read that waits for ever.
        std::error_code ec;
        if (!std::filesystem::exists(base + ext, ec))
            continue;
        file = base + ext;
        std::vector<uint8_t> bytes;
        if (!ReadFilePrefix(file, bytes, ProjectTextLimit, &error))
            return false;
        text.assign(bytes.begin(), bytes.end());
        return true;
    }
    // Names the ".uvprojx" file even when both extensions were tried.
    error = base + ".uvprojx: no such project file";
    return false;
}

// Both fields are cleared first, so Cpu text without CLOCK( or CPUTYPE( leaves 0 or empty.
// Example: CLOCK(12000000) CPUTYPE("Cortex-M4") gives 12000000 and "Cortex-M4". Digits saturate at
// 0xFFFFFFFF, and an unclosed quote takes the rest of the text.
void ApplyCpuText(TDriverOptions &o, const std::string &cpu)
{
    o.DeviceClock = 0;
    size_t at = cpu.find("CLOCK(");
    if (at != std::string::npos) {
        uint64_t v = 0;
        for (size_t i = at + 6; i < cpu.size() && cpu[i] >= '0' && cpu[i] <= '9'; ++i)
            v = std::min<uint64_t>(v * 10 + uint64_t(cpu[i] - '0'), 0xFFFFFFFFu);
        o.DeviceClock = uint32_t(v);
    }
    o.CpuText.clear();
    at = cpu.find("CPUTYPE(");
    if (at != std::string::npos) {
        size_t open = cpu.find('"', at + 8);
        if (open != std::string::npos) {
            size_t close = cpu.find('"', open + 1);
            o.CpuText = BoundedUtf8(cpu.substr(open + 1, close == std::string::npos ? std::string::npos
                                                                                     : close - open - 1));
        }
    }
}

} // namespace

TProjectRead ReadProjectFile(TDriverOptions &o)
{
    TProjectRead r;
    // The defaults are set even when there is no project, so a failed read still leaves o at its
    // defaults.
    SetDefaultOptions(o);
    if (o.ProjectFile.empty())
        return r;
    std::string text;
    if (!LoadProjectText(o.ProjectFile, text, r.File, r.Error))
        return r;
    return ReadProjectText(o, text, r.File);
}

// Works on a copy, read, that is assigned to o only on success, so a failed read leaves o as it
// was. step advances on each start element, in document order, that matches the next name of path.
// After that, the five fields are taken from anywhere later, and reading stops once all five are
// seen.
TProjectRead ReadProjectText(TDriverOptions &o, const std::string &text, const std::string &file)
{
    TProjectRead r;
    r.File = file;
    const size_t used = std::min(text.size(), ProjectTextLimit);
    // fromRawData does not copy: xml reads text directly, which outlives it as a parameter.
    QXmlStreamReader xml(QByteArray::fromRawData(text.data(), qsizetype(used)));
    static const char *const path[] = {"Targets", "Target", "TargetOption", "TargetCommonOption"};
    size_t step = 0;
    enum { SeenDevice = 1, SeenVendor = 2, SeenPack = 4, SeenCpu = 8, SeenFlash = 16, SeenAll = 31 };
    int seen = 0;
    TDriverOptions read = o;
    auto value = [&] { return BoundedUtf8(xml.readElementText(QXmlStreamReader::IncludeChildElements).toStdString()); };
    while (seen != SeenAll && !xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = xml.name();
        if (step < 4) {
            if (name == QLatin1StringView(path[step]))
                ++step;
            continue;
        }
        if (name == u"Device") {
            read.DeviceName = value();
            seen |= SeenDevice;
        } else if (name == u"Vendor") {
            read.VendorName = value();
            seen |= SeenVendor;
        } else if (name == u"PackID") {
            read.DevicePackId = value();
            seen |= SeenPack;
        } else if (name == u"Cpu") {
            ApplyCpuText(read, value());
            seen |= SeenCpu;
        } else if (name == u"FlashDriverDll") {
            read.FlashDriverText = value();
            ApplyFlashDriverText(read, read.FlashDriverText);
            seen |= SeenFlash;
        }
    }
    // A damaged file is an error only before a Device element was seen; damage after the device
    // still counts as a read.
    if (xml.hasError() && !(seen & SeenDevice)) {
        bool cut = xml.error() == QXmlStreamReader::PrematureEndOfDocumentError && used >= ProjectTextLimit;
        r.Error = r.File + ":" + std::to_string(xml.lineNumber()) + ":" + std::to_string(xml.columnNumber()) + ": " +
                  (cut ? std::string("no device found in the first 65535 bytes")
                       : "damaged project file: " + xml.errorString().toStdString());
        return r;
    }
    // Reports the first element of path not reached.
    if (step < 4) {
        r.Error = r.File + ": no <" + path[step] + "> element";
        return r;
    }
    if (!(seen & SeenDevice) || read.DeviceName.empty()) {
        r.Error = r.File + ": no device named in the target's options";
        return r;
    }
    o = std::move(read);
    r.Read = true;
    return r;
}

// The project is read first and kept as snapshot. A non-empty option text is then parsed over
// defaults, and the project wins if any device field or the first algorithm differs. The host path
// gives HostFolder (two components cut), HostParent (one more) and the flash algorithm folder.
TParseResult ParseDriverOptions(TDriverOptions &o, int mode, const std::string &projectPath, const char *pathText,
                                const char *optionText)
{
    TParseResult result;
    o.ProjectFile = mode == 0 ? LocateProjectFromCap(projectPath) : LocateProjectFromEnum(projectPath);
    result.Project = ReadProjectFile(o);
    const TDriverOptions snapshot = o;
    bool useProject = true;
    if (optionText && *optionText) {
        SetDefaultOptions(o);
        ParseOptionText(o, optionText);
        // Only the first algorithm entry takes part in the comparison.
        const TAlgorithmEntry &a = o.AlgorithmList[0], &b = snapshot.AlgorithmList[0];
        useProject = o.DeviceName != snapshot.DeviceName || o.VendorName != snapshot.VendorName ||
                     o.DevicePackId != snapshot.DevicePackId || o.CpuText != snapshot.CpuText ||
                     a.PackFolder != b.PackFolder || a.FileName != b.FileName;
    }
    // A failed project read is never used. With empty option text, o then stays at the defaults
    // ReadProjectFile set.
    if (!result.Project.Read)
        useProject = false;
    if (useProject) {
        o = snapshot;
        int family = DeviceFamilyIndex(o);
        // The reset mode comes from the device family table, or 0 when the vendor and device match
        // no family.
        o.ResetMode = family ? DeviceFamilyRow(family).ResetKind : 0;
    }
    result.UsedProject = useProject;
    std::string path;
    // Copies at most 255 characters of the host path.
    for (const char *p = pathText; p && *p && path.size() < OptionTextMax; ++p)
        path += *p;
    o.HostFolder = CutLastPathComponent(CutLastPathComponent(path));
    o.HostParent = CutLastPathComponent(o.HostFolder);
    // Forward slashes are used only when the folder has '/' and no '\'; mixed or separator-free
    // paths get '\'.
    bool unixPath = o.HostFolder.find('/') != std::string::npos && o.HostFolder.find('\\') == std::string::npos;
    o.AlgorithmFolder = BoundedUtf8(o.HostFolder + (unixPath ? "/Flash" : "\\Flash"));
    // Clamping last keeps every index field in range, whichever source won.
    ClampOptions(o);
    return result;
}

} // namespace orlo::driver::arm

// Stands in for the outside compilers and linkers in the build tests. The
// tests copy this program into a tool folder under the names C51.EXE,
// A51.EXE, PLM51.EXE, BL51.EXE and L51.EXE; it acts by the name it was
// started with.
//
// Every run appends one line to TOOLS.LOG in the project folder: the tool,
// the working folder, C51INC, C51LIB, PATH and every argument in brackets.
//
// The compilers write <NAME>.LST and <NAME>.OBJ beside the source; the
// linkers read the response file, compile the project's C modules with
// "sdcc --debug" and link them into the absolute OMF-51 file <N> (no
// extension), and write the map file <N>.M51. The C compiler's directive
// LARGE (the large memory model) is kept in its .OBJ file: the linker then
// compiles and links with "--model-large".
//
// STANDIN.CTL in the project folder scripts the runs, one line each:
//     <TOOL> <NAME|*> <action> [text]
// actions: exit <n>, sleep <seconds>, flood (a megabyte on standard output),
// crash, nolisting (no listing or map file), diag <line> (a line written into
// the listing or the map file).
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Upper(std::string s)
{
    for (auto &c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

fs::path FindNoCase(const fs::path &dir, const std::string &name)
{
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(dir, ec))
        if (Upper(e.path().filename().string()) == Upper(name))
            return e.path();
    return dir / name;
}

int Run(const std::vector<std::string> &argv)
{
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> args;
        for (const auto &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

std::string Sdcc()
{
    for (const char *p : {"/usr/bin/sdcc", "/usr/local/bin/sdcc"})
        if (access(p, X_OK) == 0)
            return p;
    return "sdcc";
}

} // namespace

int main(int argc, char **argv)
{
    std::string tool = Upper(fs::path(argv[0]).filename().string());
    if (tool.size() > 4 && tool.substr(tool.size() - 4) == ".EXE")
        tool.resize(tool.size() - 4);
    bool linker = tool == "BL51" || tool == "L51";
    if (argc < 2)
        return 3;
    std::string first = argv[1];
    fs::path dir;
    std::string name;
    if (linker) {
        if (first.empty() || first[0] != '@')
            return 3;
        dir = fs::path(first.substr(1)).parent_path();
    } else {
        dir = fs::path(first).parent_path();
        name = Upper(fs::path(first).stem().string());
    }

    {
        std::ofstream log(dir / "TOOLS.LOG", std::ios::app);
        auto env = [](const char *n) {
            const char *v = std::getenv(n);
            return std::string(v ? v : "");
        };
        log << tool << " cwd=" << fs::current_path().string() << " C51INC=" << env("C51INC")
            << " C51LIB=" << env("C51LIB") << " PATH=" << env("PATH");
        for (int i = 1; i < argc; ++i)
            log << " [" << argv[i] << "]";
        log << "\n";
    }

    // The link file names the target: read it first so the control lines can
    // name it.
    std::vector<std::string> objects;
    std::string target;
    if (linker) {
        std::ifstream lin(first.substr(1));
        std::string line;
        while (std::getline(lin, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.rfind("TO ", 0) == 0) {
                target = line.substr(3);
                continue;
            }
            std::string l = line;
            if (!l.empty() && l.back() == ',')
                l.pop_back();
            if (Upper(l).size() > 4 && Upper(l).substr(l.size() - 4) == ".OBJ")
                objects.push_back(l);
        }
        if (target.empty())
            return 3;
        name = Upper(fs::path(target).filename().string());
    }

    int exitCode = 0;
    bool listing = true;
    std::vector<std::string> diagnostics;
    std::ifstream control(dir / "STANDIN.CTL");
    std::string line;
    while (std::getline(control, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream in(line);
        std::string t, n, action;
        in >> t >> n >> action;
        if (Upper(t) != tool || (n != "*" && Upper(n) != name))
            continue;
        std::string rest;
        std::getline(in, rest);
        if (!rest.empty() && rest[0] == ' ')
            rest.erase(0, 1);
        if (action == "exit") {
            exitCode = std::atoi(rest.c_str());
        } else if (action == "sleep") {
            std::this_thread::sleep_for(std::chrono::seconds(std::atoi(rest.c_str())));
        } else if (action == "flood") {
            std::string block(1024, 'x');
            block.back() = '\n';
            for (int i = 0; i < 1024; ++i)
                std::fwrite(block.data(), 1, block.size(), stdout);
            std::fflush(stdout);
        } else if (action == "crash") {
            std::signal(SIGSEGV, SIG_DFL);
            std::raise(SIGSEGV);
        } else if (action == "nolisting") {
            listing = false;
        } else if (action == "diag") {
            diagnostics.push_back(rest);
        }
    }

    if (!linker) {
        if (listing) {
            std::ofstream lst(dir / (name + ".LST"), std::ios::binary);
            lst << tool << " STAND-IN LISTING OF " << name << "\r\n\r\n";
            for (const auto &d : diagnostics)
                lst << d << "\r\n";
        }
        std::ofstream object(dir / (name + ".OBJ"), std::ios::binary);
        object << "OBJECT " << name << "\n";
        for (int i = 2; i < argc; ++i)
            if (tool == "C51" && Upper(argv[i]) == "LARGE")
                object << "LARGE\n";
        return exitCode;
    }

    // Link: the C modules through sdcc into the absolute OMF-51 file.
    fs::path work = dir / ".standin";
    std::error_code ec;
    fs::remove_all(work, ec);
    fs::create_directories(work);
    std::vector<std::string> rels;
    std::string model = "--model-small";
    for (const auto &o : objects) {
        std::ifstream object(o);
        for (std::string l; std::getline(object, l);)
            if (l == "LARGE")
                model = "--model-large";
    }
    for (const auto &o : objects) {
        std::string module = Upper(fs::path(o).stem().string());
        fs::path source = FindNoCase(dir, module + ".C");
        if (!fs::exists(source))
            continue;
        if (Run({Sdcc(), "-c", "--debug", "-mmcs51", model, "-o", work.string() + "/", source.string()}) != 0)
            return 2;
        rels.push_back((work / (source.stem().string() + ".rel")).string());
    }
    if (!rels.empty()) {
        std::vector<std::string> args{Sdcc(), "--debug", "-mmcs51", model, "-o", (work / (name + ".ihx")).string()};
        args.insert(args.end(), rels.begin(), rels.end());
        if (Run(args) != 0)
            return 2;
        fs::copy_file(work / (name + ".omf"), dir / name, fs::copy_options::overwrite_existing, ec);
        if (ec)
            return 2;
    }
    if (listing) {
        std::ofstream map(dir / (name + ".M51"), std::ios::binary);
        map << tool << " STAND-IN MAP OF " << name << "\r\n\r\n";
        for (const auto &d : diagnostics)
            map << d << "\r\n";
    }
    return exitCode;
}

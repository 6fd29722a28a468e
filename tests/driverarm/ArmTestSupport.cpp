#include "driverarm/ArmTestSupport.h"

#include "support/TestSupport.h"


#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace orlo::test {

std::filesystem::path ArmProgram(const std::string &name, const std::string &extension)
{
    return BinaryDir() / "armprograms" / (name + "." + extension);
}

std::map<std::string, uint32_t> ArmSymbols(const std::string &name)
{
    std::map<std::string, uint32_t> out;
    std::ifstream in(ArmProgram(name, "sym"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string address, kind, symbol;
        if (s >> address >> kind >> symbol)
            out[symbol] = uint32_t(std::stoul(address, nullptr, 16));
    }
    return out;
}

std::vector<uint8_t> ArmImage(const std::string &name)
{
    std::ifstream in(ArmProgram(name, "bin"), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ArmFlashArgs(const std::filesystem::path &folder, const std::string &name)
{
    auto copy = folder / (name + "-flash.bin");
    std::filesystem::copy_file(ArmProgram(name, "bin"), copy, std::filesystem::copy_options::overwrite_existing);
    return " --arm-flash " + copy.string();
}

namespace {

// The text in single quotes for the shell.
std::string Quoted(const std::string &s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

} // namespace

std::string QemuGdb(const std::string &machine, const std::filesystem::path &elf,
                    const std::vector<std::string> &commands)
{
    // gdb talks to qemu through a socket in a folder of this call's own: a
    // TCP port found free beforehand may be taken by another test before
    // qemu listens on it. gdb does not wait for a socket file, so the shell
    // waits (up to a minute) until qemu has made it.
    TempDir dir;
    const std::string socket = Quoted((dir / "gdb.sock").string());
    std::ostringstream sh;
    sh << "qemu-system-arm -M " << machine << " -kernel " << Quoted(elf.string()) << " -S -gdb unix:" << socket
       << ",server=on,wait=off -nographic -monitor none -serial none & q=$!; "
       << "end=$((SECONDS + 60)); until [ -S " << socket << " ] || ! kill -0 $q 2>/dev/null || [ $SECONDS -ge $end ]; "
       << "do sleep 0.1; done; "
       << "gdb-multiarch -batch -nx -ex 'set confirm off' -ex " << Quoted("target remote " + (dir / "gdb.sock").string());
    for (const std::string &c : commands)
        sh << " -ex " << Quoted(c);
    sh << " -ex kill " << Quoted(elf.string()) << "; kill $q 2>/dev/null; wait $q 2>/dev/null; true";
    auto r = RunProgram("bash", {"-c", sh.str()}, {}, 240000);
    return r.out + r.err;
}

std::string Hex(uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

} // namespace orlo::test

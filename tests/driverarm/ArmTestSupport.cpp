#include "driverarm/ArmTestSupport.h"

#include "support/TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

// A free TCP port on the loopback address.
int FreePort()
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &n);
    int port = ntohs(a.sin_port);
    close(s);
    return port;
}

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
    int port = FreePort();
    std::ostringstream sh;
    sh << "qemu-system-arm -M " << machine << " -kernel " << Quoted(elf.string()) << " -S -gdb tcp:127.0.0.1:" << port
       << " -nographic -monitor none -serial none & q=$!; "
       << "gdb-multiarch -batch -nx -ex 'set confirm off' -ex 'target remote 127.0.0.1:" << port << "'";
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

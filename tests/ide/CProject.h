#pragma once
// An sdcc C program as a project of the IDE: the compiled program's folder
// gets a project file with its source and, where asked, the OMF file under
// the name the OMF command loads.
#include "tests/run/Programs.h"

#include "debuginfo/DebugInfo.h"
#include "debuginfo/expr/Evaluator.h"
#include "IdeBench.h"
#include "ide/DemoProject.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QWindow>

#include <filesystem>
#include <string>

namespace orlo::test {

// The project file alone, as a user has it: no OMF file under the project's
// name, so that the OMF command asks for one. Its path, empty (error set)
// when it could not be written.
inline std::string WriteCProjectFile(const TProgram &p, std::string &error)
{
    return WriteAsmProject(p.Folder.string(), "PROG.PRJ", "prog.c", ReadFileText(p.Folder / "prog.c"), error);
}

// source compiled by sdcc into p and its project file alone written, its
// path in project (fatal failures when either failed).
inline void CompileCProjectFile(const std::string &source, TProgram &p, std::string &project)
{
    p = CompileProgram(source);
    ASSERT_TRUE(p.Ok) << p.Error;
    std::string error;
    project = WriteCProjectFile(p, error);
    ASSERT_FALSE(project.empty()) << error;
}

// The project file and the OMF file under the project's name: the project
// file's path, empty (error set) when either could not be written.
inline std::string WriteCProject(const TProgram &p, std::string &error)
{
    namespace fs = std::filesystem;
    const std::string project = WriteCProjectFile(p, error);
    if (project.empty())
        return {};
    std::error_code ec;
    fs::copy_file(p.Folder / "prog.omf", p.Folder / "PROG", fs::copy_options::overwrite_existing, ec);
    if (ec) {
        error = ec.message();
        return {};
    }
    return project;
}

// A C program as a user of the pod writes it: an interrupt routine declared
// above the debug pin's (P3.2, INT0) and never enabled, so that sdcc's
// start-up code leaves that vector free and the routine is the first code
// after the start-up; main sets up Timer/Counter 1 and counts for ever.
// Lines 6 to 9 are main's first four; 11 the loop's body.
inline const char *const CTimerProgram = R"(#include <8051.h>
volatile unsigned char r;
void unused(void) __interrupt(1) {}
void main(void)
{
    TMOD = 0x21;
    TH1 = 0xFD;
    TL1 = 0xFD;
    r = 1;
    while (1)
        r++;
}
)";

// The project of p (WriteCProject) in a fresh main window of b, maximised
// in the simulator, with the outside tools chosen, so that a build loads
// the object file (fatal failures otherwise).
inline void StartCProjectMaximised(TIdeBench &b, const TProgram &p)
{
    std::string error;
    const std::string project = WriteCProject(p, error);
    ASSERT_FALSE(project.empty()) << error;
    TMANForm &f = b.Start(true, project, false, true);
    f.showMaximized();
    ASSERT_TRUE(b.WaitFor([&] { return f.windowHandle() && f.windowHandle()->isExposed(); }));
    f.Project.ProjectSettings.CompilerSelect = 1;
}

// sdcc's OMF records carry no C types (its variables read as their
// addresses, as labels do); a Keil OMF gives them. The two globals of
// CProgram get theirs, unsigned char, and keep the space byte sdcc wrote
// (42h: a variable in DATA).
inline void GiveCTypes(TScopeNode *scope)
{
    for (; scope; scope = scope->NextSibling) {
        for (TSymbolNode *s = scope->Symbols; s; s = s->Next)
            if (s->Name == "S" || s->Name == "R")
                s->TypeIndex = 3;
        GiveCTypes(scope->FirstChild);
    }
}

} // namespace orlo::test

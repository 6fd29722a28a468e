// Reader of absolute OMF-51 object files with the Keil extensions: code into
// the code image, scopes, symbols and line tables into the debug tables.
#include "debuginfo/omf/Loader.h"

#include "common/Helpers.h"
#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/Platform.h"
#include "common/TextLines.h"

#include <algorithm>

namespace orlo {

// Reads an absolute object file record by record: ReadObject checks each record's length and
// checksum and passes content to the code image, scope records to module and scope handling, and
// debug item and type records to the readers of the current module. ModuleBegin resets the
// per-module state and reads the module's listing, which decides whether the module is read at
// all; line items fill LineWork, which ModuleEnd cleans up, copies into the module scope and
// follows with CompleteModuleTypes. LoadDebugInfoImage resets the tables, runs the loader,
// resolves structure tags, checks all types and symbols and builds the symbol tree. Any error is
// thrown as EProcSymException by RaiseLoadError and reported there as one message.
void RaiseLoadError(uint16_t Number)
{
    throw EProcSymException(Number);
}

std::string LoadErrorText(uint16_t Number, bool Chinese)
{
    return GetMessageText(MsgError, Chinese) + std::to_string(Number) + ": " + GetMessageText(Number, Chinese);
}


// The explicit length keeps the NUL in the set of refused characters, where a plain string literal
// would end before it; slash, backslash and colon keep the name inside the folder.
bool IsPlainFileName(const std::string &name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    return name.find_first_of(std::string_view("/\\\0:", 4)) == std::string::npos;
}

bool ReadProjectTextLines(const std::filesystem::path &dir, const std::string &name, std::vector<std::string> &lines)
{
    lines.clear();
    if (!IsPlainFileName(name))
        return false;
    std::vector<uint8_t> bytes;
    std::error_code ec;
    // The file on disk is found by a match that ignores case, then must be a regular file.
    std::filesystem::path path = dir / FindFileIgnoringCase(dir, name);
    if (!std::filesystem::is_regular_file(path, ec) || !ReadFileBytes(path, bytes))
        return false;
    // LF and CR LF end lines; the outside tools' CR alone does too.
    std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    for (std::string_view line : SplitLines(text)) {
        size_t cr;
        // A CR left inside a line also ends a line, so "A\rB" yields "A" and "B", each cut to 255
        // bytes.
        while ((cr = line.find('\r')) != std::string_view::npos) {
            lines.emplace_back(line.substr(0, std::min<size_t>(cr, 255)));
            line.remove_prefix(cr + 1);
        }
        lines.emplace_back(line.substr(0, 255));
    }
    return true;
}

// LineWork starts with 65535 entries of 0xFFFF (no address) and LineLevel with 65536 entries of
// 0xFF.
TDebugLoader::TDebugLoader(TDebugInfo &info, const TDebugProject &project, TCodeTarget &code, IMessageSink *sink)
    : Info(info), Project(project), Code(code), Sink(sink), LineWork(LineWorkSize, 0xFFFF), LineLevel(65536, 0xFF)
{
}

uint16_t TDebugLoader::NewLoadSymbol(uint8_t space, uint16_t address, uint16_t type)
{
    // A symbol beyond the table's size gets no entry.
    if (LoadSymbols.size() >= MaxLoadSymbols)
        return 0;
    // Entries are numbered from 1, so 0 stays free to mean no entry, which AddSymbolNode ignores.
    LoadSymbols.push_back(TLoadSymbol{space, address, type});
    return uint16_t(LoadSymbols.size());
}

void TDebugLoader::NewScope(uint8_t kind, const std::string &name)
{
    // In a module that is not read, scopes are neither made nor closed.
    if (!ModuleRead)
        return;
    TScopeNode *node = Info.NewScopeNode(name, kind);
    if (ModuleLanguage == LanguageC) {
        // A C scope starts with no address; LineItems sets its entry and lowest address from its
        // first line item, and PopScope sets its highest address from the stack of open C scopes.
        node->Entry = node->Lowest = 0xFFFF;
        node->Highest = 0;
        OpenCScopes.push_back(node);
    } else {
        // A PL/M scope takes the address of the last code symbol read.
        node->Entry = node->Lowest = Info.LastCodeSymbolAddress;
        node->Highest = 0;
    }
    TDebugInfo::AppendChild(Info.CurrentScope, node);
    Info.CurrentScope = node;
}

void TDebugLoader::PopScope()
{
    if (!ModuleRead)
        return;
    // Closing at the root has no parent to return to, so more scope ends than begins fail as a
    // damaged file.
    TScopeNode *parent = ScopeParent(Info.CurrentScope);
    if (!parent)
        RaiseLoadError(MsgOmfFileError);
    Info.CurrentScope = parent;
    if (ModuleLanguage == LanguageC && !OpenCScopes.empty()) {
        OpenCScopes.back()->Highest = HighestSinceBegin;
        OpenCScopes.pop_back();
    }
}

void TDebugLoader::AddSymbolNode(bool toRoot, const std::string &name, uint16_t entry)
{
    // Entry 0 comes from a full table, so such a symbol gets no node.
    if (entry == 0 || entry > LoadSymbols.size())
        return;
    TLoadSymbol &ls = LoadSymbols[entry - 1];
    // Assembler symbols get their type from their space: labels for space 0, constants for 5,
    // unsigned char for the data spaces.
    if (ModuleLanguage == LanguageAsm) {
        switch (ls.Space) {
        case 0: ls.TypeIndex = TypeLabel; break;
        case 5: ls.TypeIndex = TypeConstant; break;
        case 1: case 2: case 3: case 4: case 6: ls.TypeIndex = TypeUnsignedChar; break;
        default: ls.TypeIndex = 0; break;
        }
    }
    TSymbolNode *s = Info.NewSymbolNode();
    s->Name = CutDebugName(name);
    s->Language = ModuleLanguage;
    s->SymbolIndex = entry;
    s->Space = ls.Space;
    s->Address = ls.Address;
    s->TypeIndex = ls.TypeIndex;
    // Public symbols go to the root, the others to the open scope.
    TDebugInfo::AppendSymbol(toRoot ? Info.ScopeRoot : Info.CurrentScope, s);
}

void TDebugLoader::Content(TRecordReader &r)
{
    r.Byte(); // segment id
    uint16_t offset = r.Word();
    // A record holding only the segment and offset writes nothing and leaves the code range alone.
    if (r.Finished())
        return;
    // The range covers every byte written, also when a record wraps.
    uint16_t addr = offset;
    while (!r.Finished()) {
        // PrepareLoad requires an image of at least 64 KB, so every 16-bit address indexes inside
        // it; after 0xFFFF the address wraps to 0.
        Code.CodeImage[addr] = r.Byte();
        Code.CodeLow = std::min(Code.CodeLow, addr);
        Code.CodeHigh = std::max(Code.CodeHigh, addr);
        addr = uint16_t(addr + 1);
    }
}

void TDebugLoader::ModuleBegin(const std::string &name)
{
    LoadSymbols.clear();
    ListingSymbols.clear();
    ListingNamePool.assign(1, 0);
    AsmSections.clear();
    std::fill(LineWork.begin(), LineWork.end(), 0xFFFF);
    std::fill(LineLevel.begin(), LineLevel.end(), 0xFF); // no statement
    LineMax = 0;
    ModuleLowest = 0xFFFF;
    ModuleHighest = 0;
    HighestSinceBegin = 0;
    // The module's placed type indices start right after the last entry present, whatever earlier
    // modules added.
    ModuleTypeBase = uint16_t(Info.TypeLast + 1);
    ModuleFirstType = uint32_t(Info.TypeLast) + 1;
    OpenCScopes.clear();
    PlmCursor = 1;
    SourceLineNo = 0;
    Info.CountPlmTypes = false;

    // Each module begin pushes a level, so too deep a nesting fails here as well as for blocks.
    if (OpenBlocks.size() >= MaxScopeDepth)
        RaiseLoadError(MsgTooDeep);
    OpenBlocks.push_back(0);

    bool known = ReadModuleListing(name);
    // A module is read only when its listing is known and present; otherwise its records are
    // skipped until the module ends.
    ModuleRead = known && !ListingMissing ? 1 : 0;
    if (ModuleRead) {
        if (Sink)
            Sink->AddMessageItem(MsgKindInformation, MsgLinkFile, SourceFileName, -1, -1,
                                 GetMessageText(MsgProcessingModule, Project.Chinese) + ": " + name, MsgProcessingModule);
        if (Project.StepProgress)
            Project.StepProgress();
    } else if (ListingMissing && (ModuleLanguage == LanguagePlm || ModuleLanguage == LanguageAsm)) {
        if (Sink)
            Sink->AddMessageItem(MsgKindError, MsgLinkNote, {}, -1, -1,
                                 GetMessageText(MsgProcessingModule, Project.Chinese) + ": " + name + " <" +
                                     GetMessageText(MsgLstFileError, Project.Chinese) + ">",
                                 MsgLstFileError);
    }
    NewScope(1, name);
}

void TDebugLoader::ModuleEnd()
{
    // The level is popped even for an unread module, matching the push in ModuleBegin.
    OpenBlocks.pop_back();
    if (!ModuleRead)
        return;

    // Line clean-up.
    if (ModuleLanguage == LanguagePlm) {
        // Lines from the statement cursor on met no line record: they still
        // hold statement numbers, not addresses.
        for (uint32_t line = PlmCursor; line <= LineMax; ++line)
            LineWork[line] = 0xFFFF;
        uint16_t keptBelow = 0xFFFF;
        bool anyKept = false;
        for (uint32_t line = LineMax; line >= 1; --line) {
            uint16_t a = LineWork[line];
            if (a == 0xFFFF)
                continue;
            if (!anyKept || a < keptBelow) {
                keptBelow = a;
                anyKept = true;
            } else {
                LineWork[line] = 0xFFFF;
            }
        }
    } else if (ModuleLanguage == LanguageC) {
        uint16_t next = 0xFFFF;
        for (uint32_t line = LineMax; line >= 1; --line) {
            uint16_t a = LineWork[line];
            if (a == 0xFFFF)
                continue;
            if (a == next)
                LineWork[line] = 0xFFFF;
            next = a;
        }
    }

    TScopeNode *module = Info.CurrentScope;
    module->Lowest = module->Entry = ModuleLowest;
    module->Highest = ModuleHighest;
    if (ModuleLanguage == LanguagePlm) {
        // Scope entries from the code symbols of their names, parents first.
        std::function<void(TScopeNode *)> entries = [&](TScopeNode *scope) {
            for (TScopeNode *c = scope->FirstChild; c; c = c->NextSibling) {
                uint16_t addr = 0xFFFF;
                for (TScopeNode *list : {scope, Info.ScopeRoot}) {
                    for (TSymbolNode *s = list->Symbols; s; s = s->Next)
                        if (s->Space == 0 && SameTextIgnoringCase(s->Name, c->Name)) {
                            addr = s->Address;
                            break;
                        }
                    if (addr != 0xFFFF)
                        break;
                }
                c->Entry = c->Lowest = addr;
                PlmBlockHighest(c);
                entries(c);
            }
        };
        entries(module);
        // A scope's lowest address becomes the lowest of itself and all scopes inside it.
        std::function<uint16_t(TScopeNode *)> lowest = [&](TScopeNode *scope) {
            uint16_t low = scope->Lowest;
            for (TScopeNode *c = scope->FirstChild; c; c = c->NextSibling)
                low = std::min(low, lowest(c));
            scope->Lowest = low;
            return low;
        };
        for (TScopeNode *c = module->FirstChild; c; c = c->NextSibling)
            lowest(c);
    } else if (ModuleLanguage == LanguageC) {
        // A function's body block merges into the function.
        for (TScopeNode *proc = module->FirstChild; proc; proc = proc->NextSibling) {
            // The first child of a function is its body: its symbols move to the function, its
            // children and its following siblings become the function's children, and the body
            // itself is dropped.
            TScopeNode *body = proc->FirstChild;
            if (!body)
                continue;
            while (TSymbolNode *s = body->Symbols) {
                body->Symbols = s->Next;
                TDebugInfo::AppendSymbol(proc, s);
            }
            std::vector<TScopeNode *> children;
            for (TScopeNode *c = body->FirstChild; c; c = c->NextSibling)
                children.push_back(c);
            for (TScopeNode *c = body->NextSibling; c; c = c->NextSibling)
                children.push_back(c);
            proc->FirstChild = nullptr;
            for (TScopeNode *c : children)
                TDebugInfo::AppendChild(proc, c);
        }
    }

    if (module->Kind == 1) {
        // The module scope keeps line addresses 0 to LineMax, 0xFFFF where a line has none.
        module->Lines.assign(LineWork.begin(), LineWork.begin() + LineMax + 1);
        module->LineCount = uint16_t(LineMax);
    }
    if (ModuleLanguage == LanguagePlm)
        AddBasedVariables(module);
    PopScope();
    // Closing a C module's scope set its Highest to the highest line address
    // since the last function began; its whole range is the module's.
    module->Highest = ModuleHighest;
    // Types are completed only after the module's scope is closed, since the module end record
    // closes both.
    CompleteModuleTypes();
}

void TDebugLoader::ScopeRecord(TRecordReader &r)
{
    uint8_t blockType = r.Byte();
    std::string name = r.Name();
    // Block types: 0 begins a module, 1 and 2 a nested scope, 3 ends a module, 4 and 5 end a
    // nested scope; other types are read and ignored.
    switch (blockType) {
    case 0:
        // sdcc's linker puts the code of no module of the program (its
        // start-up code) into a module of this name: the program is sdcc's.
        if (name == "OTHER_SDCC_STUFF")
            Info.LowByteFirst = 1;
        ModuleBegin(name);
        break;
    case 1:
    case 2:
        if (OpenBlocks.size() >= MaxScopeDepth)
            RaiseLoadError(MsgTooDeep);
        OpenBlocks.push_back(blockType);
        // Each nested scope begins with a new base for type indices and a new highest line
        // address.
        ModuleTypeBase = uint16_t(Info.TypeLast + 1);
        HighestSinceBegin = 0;
        NewScope(2, blockType == 1 ? std::string("[BLOCK]") : name);
        break;
    case 3:
        // A module end must close a module whose inner scopes are closed.
        if (OpenBlocks.empty() || OpenBlocks.back() != 0)
            RaiseLoadError(MsgOmfFileError);
        ModuleEnd();
        break;
    case 4:
    case 5:
        // An end with no open procedure or block is refused.
        if (OpenBlocks.empty() || OpenBlocks.back() == 0)
            RaiseLoadError(MsgOmfFileError);
        OpenBlocks.pop_back();
        PopScope();
        break;
    default:
        break;
    }
}

void TDebugLoader::LineItems(TRecordReader &r, bool extended)
{
    struct Item {
        uint16_t offset, line;
    };
    std::vector<Item> items;
    // Each item is a segment byte, an address word and a line word; a truncated last item fails as
    // a damaged file.
    while (!r.Finished()) {
        r.Byte(); // segment id
        uint16_t offset = r.Word();
        uint16_t line = r.Word();
        items.push_back({offset, line});
    }
    // An included file's lines in a C module come below the lines seen.
    if (extended && ModuleLanguage == LanguageC && !items.empty() && items.front().line < LineMax)
        return;
    for (const Item &it : items) {
        // The module's address range takes every item, also those of lines too high to store.
        ModuleLowest = std::min(ModuleLowest, it.offset);
        ModuleHighest = std::max(ModuleHighest, it.offset);
        if (it.line >= LineWorkSize)
            continue; // no room for line 65535
        switch (ModuleLanguage) {
        case LanguageC:
            LineWork[it.line] = it.offset;
            // C lines keep the highest line seen, the highest address since the scope began, and
            // the open scope's first address.
            LineMax = std::max<uint32_t>(LineMax, it.line);
            HighestSinceBegin = std::max(HighestSinceBegin, it.offset);
            if (!OpenCScopes.empty() && OpenCScopes.back()->Lowest == 0xFFFF)
                OpenCScopes.back()->Entry = OpenCScopes.back()->Lowest = it.offset;
            break;
        case LanguagePlm: {
            uint16_t stmt = it.line;
            while (PlmCursor < LineMax && (LineWork[PlmCursor] == 0xFFFF || LineWork[PlmCursor] < stmt)) {
                LineWork[PlmCursor] = 0xFFFF;
                ++PlmCursor;
            }
            if (PlmCursor <= LineMax && PlmCursor < LineWorkSize && LineWork[PlmCursor] == stmt) {
                LineWork[PlmCursor] = it.offset;
                ++PlmCursor;
            }
            break;
        }
        case LanguageAsm:
            LineWork[it.line] = it.offset;
            // Assembler line items set LineMax to the line of the last item, not the highest.
            LineMax = it.line;
            HighestSinceBegin = it.offset;
            break;
        default:
            break;
        }
    }
}

void TDebugLoader::DebugItems(TRecordReader &r, bool extended)
{
    uint8_t kind = r.Byte();
    if (kind == 3) {
        LineItems(r, extended);
        return;
    }
    // Kinds 0 to 2 are symbol items, kind 2 naming sections whose lines are adjusted when the info
    // byte is 0.
    if (kind > 3) {
        // An unknown kind: the rest of the record is skipped.
        r.SkipRest();
        return;
    }
    while (!r.Finished()) {
        uint8_t first = r.Byte();
        uint8_t info = r.Byte();
        uint16_t offset = r.Word();
        if (kind == 2) {
            r.Byte();
            std::string name = UpperCaseAscii(r.Name());
            if (info == 0)
                AdjustSectionLines(name, offset);
            continue;
        }
        // Extended records give the type as an operand, older ones as one byte.
        uint16_t type = extended ? r.TypeOperand() : r.Byte();
        std::string name = UpperCaseAscii(r.Name());
        if (ModuleLanguage == LanguagePlm) {
            // The listing gives the type; the file's float type still tells
            // how floats are stored.
            if (type == 12)
                Info.SwapFloatBytes = 1;
            auto [firstEntry, count] = FindListingSymbol(name);
            // Among listing entries of the same name the first not yet used is taken and marked
            // used, so repeated names go to the next entry in turn.
            for (size_t k = 0; k < count; ++k) {
                TListingSymbol &e = ListingSymbols[firstEntry - 1 + k];
                if (e.Defn == 0xFFFF)
                    continue;
                uint16_t entry = NewLoadSymbol(e.Space, offset, e.TypeIndex);
                if (e.Space == 0)
                    Info.LastCodeSymbolAddress = offset;
                AddSymbolNode((e.Flags & LsPublic) != 0, name, entry);
                e.Defn = 0xFFFF;
                e.SymbolIndex = entry;
                break;
            }
            continue;
        }
        // In extended records a name beginning with _?IX or _@IX sets a new base for the type
        // indices that follow.
        if (extended && name.size() >= 4 && name[0] == '_' && (name[1] == '?' || name[1] == '@') &&
            name.compare(2, 2, "IX") == 0)
            ModuleTypeBase = uint16_t(Info.TypeLast + 1);
        uint16_t placed = FloatType(type);
        if (placed <= Info.TypeLast) {
            char k = Info.TypeTable[placed].Kind;
            // A type that is a tag name or member list is replaced by a generic pointer entry
            // found within the next four entries, if there is one.
            if (k == TypeTagName || k == TypeMemberList) {
                for (uint32_t i = uint32_t(placed) + 1; i <= uint32_t(placed) + 4 && i <= Info.TypeLast; ++i)
                    if (Info.TypeTable[i].Kind == TypeGenericPointer) {
                        placed = uint16_t(i);
                        break;
                    }
            }
        }
        uint16_t entry = NewLoadSymbol(info, offset, placed);
        // Extended records put kind 1 symbols at the root; older ones use the first byte.
        AddSymbolNode(extended ? kind == 1 : first != 0, name, entry);
    }
}

void TDebugLoader::ReadObject(const std::vector<uint8_t> &file)
{
    ModuleRead = 1;
    ModuleLanguage = LanguageC;
    size_t pos = 0;
    for (;;) {
        // The position is updated before the record is checked, so an error names the record being
        // read.
        if (Position) {
            ++Position->Number;
            Position->Offset = pos;
        }
        // The file ends before its end record: malformed.
        if (file.size() - pos < 3)
            RaiseLoadError(MsgOmfFileError);
        uint8_t type = file[pos];
        size_t length = size_t(file[pos + 1]) | size_t(file[pos + 2]) << 8;
        // The length word counts the content and the checksum byte, so a record takes length + 3
        // bytes; 0 or more than is left is damaged.
        if (length == 0 || length > file.size() - pos - 3)
            RaiseLoadError(MsgOmfFileError);
        uint8_t sum = 0;
        for (size_t i = 0; i < length + 3; ++i)
            sum = uint8_t(sum + file[pos + i]);
        // All bytes of a record, header and checksum included, must add up to 0 modulo 256.
        if (sum != 0)
            RaiseLoadError(MsgOmfFileError);
        // The reader gets the content without the checksum byte.
        TRecordReader r(file.data() + pos + 3, length - 1);
        pos += length + 3;
        switch (type) {
        case 0x04:
            return;
        case 0x06:
            // A content record needs a segment byte, an address word and its checksum.
            if (length < 4)
                RaiseLoadError(MsgOmfFileError);
            Content(r);
            break;
        case 0x10:
            ScopeRecord(r);
            break;
        case 0x12:
        case 0x22:
            // Debug and type records of a module that is not read are skipped.
            if (ModuleRead)
                DebugItems(r, type == 0x22);
            break;
        case 0x20:
            if (ModuleRead)
                TypeRecord(r);
            break;
        default:
            break;
        }
    }
}

std::filesystem::path DebugObjectFile(const TDebugProject &project)
{
    // The object file is named like the project file without its extension, found in the project
    // folder without regard to case.
    std::string name = UpperCaseAscii(SplitPath(project.ProjectFileName).Name);
    return project.ProjectDir / FindFileIgnoringCase(project.ProjectDir, name);
}

namespace {

// A fresh load: preset types, empty pool, a new root named after the project.
void PrepareLoad(TDebugInfo &info, const TDebugProject &project, TCodeTarget &code)
{
    // A smaller image is a caller error thrown as invalid_argument, not a load error.
    if (code.CodeImage.size() < 0x10000)
        throw std::invalid_argument("LoadDebugInfo: the code image holds less than 64 KB");
    TPathParts parts = SplitPath(project.ProjectFileName);
    std::string rootName = parts.Ext.empty() ? parts.Name : parts.Name + "." + parts.Ext;
    info.ResetTypeTable();
    info.TypePoolLength = 0;
    info.PlmTypeCount = 0;
    info.CountPlmTypes = false;
    info.LowByteFirst = 0;
    info.NewScopeRoot(rootName);
    code.CodeLow = 0xFFFF;
    code.CodeHigh = 0;
}

} // namespace

bool LoadDebugInfo(TDebugInfo &info, const TDebugProject &project, TCodeTarget &code, IMessageSink *sink)
{
    return LoadDebugInfoFile(info, project, DebugObjectFile(project), code, sink);
}

bool LoadDebugInfoFile(TDebugInfo &info, const TDebugProject &project, const std::filesystem::path &objectFile,
                       TCodeTarget &code, IMessageSink *sink)
{
    std::vector<uint8_t> file;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(objectFile, ec) || !ReadFileBytes(objectFile, file, nullptr, MaxObjectFileSize)) {
        // No object file: nothing to debug, which the build must not take
        // for a successful load.
        PrepareLoad(info, project, code);
        if (sink)
            sink->AddMessageItem(MsgKindError, MsgLinkNote, objectFile.string(), -1, -1,
                                 LoadErrorText(MsgOmfFileError, project.Chinese) + " <" + objectFile.string() + ">: " +
                                     GetMessageText(MsgObjectFileMissing, project.Chinese),
                                 MsgOmfFileError);
        return false;
    }
    return LoadDebugInfoImage(info, project, file, code, sink);
}

bool LoadDebugInfoImage(TDebugInfo &info, const TDebugProject &project, const std::vector<uint8_t> &file,
                        TCodeTarget &code, IMessageSink *sink)
{
    PrepareLoad(info, project, code);
    TRecordPosition position;
    // Only errors raised while reading records get the record position; errors of the checks
    // afterwards do not.
    bool reading = false;
    try {
        TDebugLoader loader(info, project, code, sink);
        loader.Position = &position;
        reading = true;
        loader.ReadObject(file);
        reading = false;
        // Tags are resolved before the check of the whole table, so repointed structures are
        // checked too.
        ResolveStructTags(info);
        CheckTypeReferences(info, 0);
        CheckSymbolTypes(info);
        BuildSymbolTree(info);
        // The information counts as loaded only once every check has passed.
        info.DebugInfoLoaded = 1;
    } catch (const EProcSymException &e) {
        std::string text = LoadErrorText(e.Number, project.Chinese);
        // A damaged file names where: the record and its offset.
        if (e.Number == MsgOmfFileError && reading && position.Number > 0)
            text += " (record " + std::to_string(position.Number) + " at offset " + std::to_string(position.Offset) +
                    ")";
        if (sink)
            sink->AddMessageItem(MsgKindError, MsgLinkNote, {}, -1, -1, text, e.Number);
        info.CountPlmTypes = false;
        return false;
    }
    info.CountPlmTypes = false;
    return true;
}

} // namespace orlo

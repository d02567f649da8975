/*
 * Binds the library's file and file-system classes to script types, putting wrappers in front of
 * the operations that take heap memory, build strings or list folders. Opening a file charges its
 * stream to the script's budget, and closing it or dropping the last reference gives those bytes
 * back, so the wrappers must see each open, close and release a script makes. Reads and listings
 * report their progress to a work counter and stop early when it refuses to go on. The remaining
 * operations go directly to the add-on's own methods.
 */
#include "scripting/library/ScriptFileAddOn.h"

#include "platform/files/Files.h"
#include "scripting/engine/ASEngine.h"
#include "scripting/limits/ScriptNativeWork.h"
#include "scripting/types/ScriptRegistrationTables.h"
#include "scripting/types/ScriptString.h"

#include <angelscript/scriptfile.h>
#include <angelscript/scriptfilesystem.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>

using namespace AngelScript;

namespace Corvel::AngelScriptEngine {

namespace {

// The add-on's members that its own methods keep to themselves.
struct CFileMembers : CScriptFile {
    // Naming the inherited member through the derived struct passes the access check, yet the
    // pointer's type belongs to CScriptFile. It therefore works on a plain CScriptFile, and no
    // object of this struct has to exist.
    static constexpr FILE* CScriptFile::*kFile = &CFileMembers::file;
    static constexpr int CScriptFile::*kRefCount = &CFileMembers::refCount;
};

FILE* FileStream(const CScriptFile& file)
{
    return file.*CFileMembers::kFile;
}

// The object as the system allocator keeps it, and an open stream: the C library's record of it
// and its buffer of the file system's block size.
constexpr std::size_t kFileObjectBytes = 48;
constexpr std::size_t kFileStreamBytes = 512;
constexpr std::size_t kMinFileBufferBytes = BUFSIZ;
// readString reads in steps of this, so that a length far past the file's end takes no more
// than the file holds.
constexpr std::size_t kFileReadStep = std::size_t{64} << 10;

// Both the charge on opening and the refund on closing come from this function, so the two must
// agree for the same stream. The larger of BUFSIZ and the block size counts: with a BUFSIZ of 1024
// and blocks of 4096 bytes the result is 512 + 4096 = 4608. If fstat fails, BUFSIZ alone stands
// in.
std::size_t OpenStreamBytes(FILE* stream)
{
    struct stat status {};
    std::size_t buffer = kMinFileBufferBytes;
    if (::fstat(fileno(stream), &status) == 0 && status.st_blksize > 0)
        buffer = std::max(buffer, static_cast<std::size_t>(status.st_blksize));
    return kFileStreamBytes + buffer;
}

void FileRaiseOutOfMemory()
{
    RaiseScriptException("Out of memory");
}

// The charge comes before the allocation, so a script without room gets null and an exception, and
// no object is made.
CScriptFile* FileFactory()
{
    if (!ChargeScriptHeapBytes(kFileObjectBytes)) {
        FileRaiseOutOfMemory();
        return nullptr;
    }
    return new CScriptFile();
}

// The size has to be taken while the stream is still open, since fstat needs its descriptor. A
// file that is not open gives nothing back, so closing twice does not refund twice.
int FileClose(CScriptFile* file)
{
    if (FILE* stream = FileStream(*file))
        ReleaseScriptHeapBytes(OpenStreamBytes(stream));
    return file->Close();
}

// A count of 1 means that the Release below destroys the object. Its stream and its own bytes must
// be given back before that, because neither the stream nor the count can be read afterwards.
// Calling the class's Release directly would skip this and leave the bytes charged.
void FileRelease(CScriptFile* file)
{
    if (file->*CFileMembers::kRefCount == 1) {
        FileClose(file);
        ReleaseScriptHeapBytes(kFileObjectBytes);
    }
    file->Release();
}

// The stream is counted once open; a stream the budget has no room for is closed again and the
// open fails.
int FileOpen(const CScriptString& path, const CScriptString& mode, CScriptFile* file)
{
    // Gives back the charge for a stream this object still holds, before the new open replaces it.
    FileClose(file);
    // A pipe or a socket is no file: opening one waits for its other end, and the script's time
    // limit, which counts its processor time, would never end the wait.
    struct stat status {};
    // A failed stat is no reason to refuse: the path may name a file that the open is about to
    // create.
    if (::stat(path.c_str(), &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)))
        return -1;
    const int result = file->Open(*reinterpret_cast<const std::string*>(&path), *reinterpret_cast<const std::string*>(&mode));
    FILE* stream = FileStream(*file);
    if (result < 0 || !stream)
        return result;
    // The stream was never charged here, so the class's own Close is called; FileClose would
    // refund bytes that were not taken.
    if (!ChargeScriptHeapBytes(OpenStreamBytes(stream))) {
        file->Close();
        FileRaiseOutOfMemory();
        return -1;
    }
    return result;
}

// Reads up to length bytes, capped at the longest script string, and returns fewer when the file
// ends or the work counter refuses. A request for 100000 bytes goes as one step of 65536 and one
// of 34464. Without an open stream the text is empty.
CScriptString FileReadString(asUINT length, CScriptFile* file)
{
    CScriptString text;
    FILE* stream = FileStream(*file);
    if (!stream)
        return text;
    CNativeWork work;
    const std::size_t wanted = std::min<std::size_t>(length, kMaxScriptStringLength);
    std::size_t read = 0;
    while (read < wanted) {
        const std::size_t step = std::min<std::size_t>(kFileReadStep, wanted - read);
        // The string grows ahead of each read so that fread can write straight into it; the bytes
        // it did not fill are cut off after the loop.
        text.resize(read + step);
        const std::size_t got = std::fread(text.data() + read, 1, step, stream);
        read += got;
        if (got < step || !work.Advance(got))
            break;
    }
    text.resize(read);
    // Reached only when the length limit cut the request short. One more byte is tried: at the end
    // of the file the text is complete and is returned, otherwise the script gets an exception
    // instead of a silently shortened text.
    if (read == kMaxScriptStringLength && length > read && std::getc(stream) != EOF) {
        RaiseScriptException("Out of memory");
        return CScriptString();
    }
    return text;
}

// As the add-on reads a line: up to and with its line feed (a line may hold zero bytes).
CScriptString FileReadLine(CScriptFile* file)
{
    CScriptString text;
    FILE* stream = FileStream(*file);
    if (!stream)
        return text;
    // Characters gather in a local buffer and join the string in blocks, so the length check and
    // the append do not run per character. A line of 5000 bytes with its line feed is appended as
    // 4096 and then 904.
    CNativeWork work;
    char buffer[4096];
    std::size_t used = 0;
    // The unlocked read saves taking the stream's lock for each character; it needs the stream to
    // be used by one thread at a time.
    for (int c = 0; (c = getc_unlocked(stream)) != EOF;) {
        buffer[used++] = static_cast<char>(c);
        if (c != '\n' && used < sizeof buffer)
            continue;
        // The length is checked before the append, so the string never grows past the limit; a
        // line too long comes back empty.
        if (!ScriptStringLengthAllowed(text.size() + used))
            return CScriptString();
        text.append(buffer, used);
        used = 0;
        // When the work counter refuses, the part read so far is returned without a line feed, and
        // the next read goes on from there.
        if (c == '\n' || !work.Advance(sizeof buffer))
            return text;
    }
    // The file ended without a line feed, so what is left in the buffer is the last line, or
    // nothing.
    if (ScriptStringLengthAllowed(text.size() + used))
        text.append(buffer, used);
    return text;
}

// Returns the number of bytes written, which is below the text's length after a write error, or -1
// when no file is open.
int FileWriteString(const CScriptString& text, CScriptFile* file)
{
    FILE* stream = FileStream(*file);
    if (!stream)
        return -1;
    return static_cast<int>(std::fwrite(text.data(), 1, text.size(), stream));
}

CScriptFileSystem* FileSystemFactory()
{
    return new CScriptFileSystem();
}

// The entries of the current folder whose names do not start with a dot, its folders or the rest,
// as the add-on lists them (a link as what it points at, one that points nowhere left out). The
// add-on's listing writes into an array the script's memory refused, and so crashes: here such an
// array stops the listing, which returns nothing and raises "Out of memory".
CScriptArray* ListEntries(asITypeInfo* type, const CScriptFileSystem& fileSystem, bool folders)
{
    CScriptArray* names = CScriptArray::Create(type);
    // Creation can raise an exception and still hand back an array, so both signs are checked and
    // such an array is released.
    if (!names || ScriptExceptionRaised()) {
        if (names)
            names->Release();
        return nullptr;
    }
    try {
        std::string folder = fileSystem.GetCurrentPath();
        // The listing gives bare names, so the folder is put in front for the existence check:
        // "/a" becomes "/a/", while "/" stays as it is.
        if (folder.empty() || folder.back() != '/')
            folder += '/';
        CNativeWork work;
        Platform::CFolderListing listing;
        asUINT reserved = 0;
        for (bool more = listing.Open(folder.c_str()); more; more = listing.Read()) {
            const char* name = listing.GetName();
            if (name[0] == '.' || listing.IsFolder() != folders ||
                (!folders && !Platform::PathExists((folder + name).c_str())))
                continue;
            const asUINT count = names->GetSize();
            // Room grows by doubling, 16, 32, 64 and so on, because Resize by itself would
            // reallocate and move the elements for each added name.
            if (count == reserved) {
                reserved = std::max<asUINT>(16, 2 * reserved);
                names->Reserve(reserved);
            }
            // Reserve may have raised an exception already; Resize is then skipped, and the check
            // below ends the listing before the new element is touched.
            if (!ScriptExceptionRaised())
                names->Resize(count + 1);
            if (ScriptExceptionRaised() || !work.Advance(kNativeWorkElementBytes)) {
                names->Release();
                return nullptr;
            }
            static_cast<CScriptString*>(names->At(count))->assign(name);
        }
    } catch (const std::bad_alloc&) {
        // The folder string, the joined path or the assigned name may throw. The exception must
        // not pass through the script engine, so it becomes a script exception and the partial
        // array is released.
        names->Release();
        RaiseScriptException("Out of memory");
        return nullptr;
    }
    return names;
}

// The generic convention is used because it gives access to the auxiliary pointer, here the array
// type set at registration. The array's one reference passes to the script through the return
// location.
void GetDirsGeneric(asIScriptGeneric* generic)
{
    const auto* fileSystem = static_cast<const CScriptFileSystem*>(generic->GetObject());
    *static_cast<CScriptArray**>(generic->GetAddressOfReturnLocation()) =
        ListEntries(static_cast<asITypeInfo*>(generic->GetAuxiliary()), *fileSystem, true);
}

void GetFilesGeneric(asIScriptGeneric* generic)
{
    const auto* fileSystem = static_cast<const CScriptFileSystem*>(generic->GetObject());
    *static_cast<CScriptArray**>(generic->GetAddressOfReturnLocation()) =
        ListEntries(static_cast<asITypeInfo*>(generic->GetAuxiliary()), *fileSystem, false);
}

} // namespace

bool RegisterBudgetedScriptFileSystem(asIScriptEngine* engine)
{
    // Found once here: on the audio thread a look-up would take the engine's lock.
    asITypeInfo* names = engine->GetTypeInfoByDecl("array<string>");
    const char* f = "filesystem";
    if (!names || engine->RegisterObjectType(f, 0, asOBJ_REF) < 0)
        return false;
    const SScriptBehaviour behaviours[] = {
        {asBEHAVE_FACTORY, "filesystem @f()", asFUNCTION(FileSystemFactory), asCALL_CDECL},
        {asBEHAVE_ADDREF, "void f()", asMETHOD(CScriptFileSystem, AddRef), asCALL_THISCALL},
        {asBEHAVE_RELEASE, "void f()", asMETHOD(CScriptFileSystem, Release), asCALL_THISCALL},
    };
    const SScriptMethod methods[] = {
        {"bool changeCurrentPath(const string &in)", asMETHOD(CScriptFileSystem, ChangeCurrentPath), asCALL_THISCALL},
        {"string getCurrentPath() const", asMETHOD(CScriptFileSystem, GetCurrentPath), asCALL_THISCALL},
        {"bool isDir(const string &in) const", asMETHOD(CScriptFileSystem, IsDir), asCALL_THISCALL},
        {"bool isLink(const string &in) const", asMETHOD(CScriptFileSystem, IsLink), asCALL_THISCALL},
        {"int64 getSize(const string &in) const", asMETHOD(CScriptFileSystem, GetSize), asCALL_THISCALL},
        {"int makeDir(const string &in)", asMETHOD(CScriptFileSystem, MakeDir), asCALL_THISCALL},
        {"int removeDir(const string &in)", asMETHOD(CScriptFileSystem, RemoveDir), asCALL_THISCALL},
        {"int deleteFile(const string &in)", asMETHOD(CScriptFileSystem, DeleteFile), asCALL_THISCALL},
        {"int copyFile(const string &in, const string &in)", asMETHOD(CScriptFileSystem, CopyFile), asCALL_THISCALL},
        {"int move(const string &in, const string &in)", asMETHOD(CScriptFileSystem, Move), asCALL_THISCALL},
        {"datetime getCreateDateTime(const string &in) const", asMETHOD(CScriptFileSystem, GetCreateDateTime),
         asCALL_THISCALL},
        {"datetime getModifyDateTime(const string &in) const", asMETHOD(CScriptFileSystem, GetModifyDateTime),
         asCALL_THISCALL},
    };
    // Members come first and the chain stops at the first failure. The array type goes along as
    // the auxiliary pointer that the two listing functions read back.
    return RegisterScriptMembers(engine, f, behaviours, methods) &&
           engine->RegisterObjectMethod(f, "array<string> @getDirs() const", asFUNCTION(GetDirsGeneric),
                                        asCALL_GENERIC, names) >= 0 &&
           engine->RegisterObjectMethod(f, "array<string> @getFiles() const", asFUNCTION(GetFilesGeneric),
                                        asCALL_GENERIC, names) >= 0;
}

// Each step runs only if the ones before it succeeded, so a failure leaves the type partly
// registered and returns false. The functions written here take the object as their last
// parameter, which is what asCALL_CDECL_OBJLAST passes; the add-on's methods are bound as members.
bool RegisterBudgetedScriptFile(asIScriptEngine* engine)
{
    const char* f = "file";
    bool ok = engine->RegisterObjectType(f, 0, asOBJ_REF) >= 0;
    ok = ok && engine->RegisterObjectBehaviour(f, asBEHAVE_FACTORY, "file @f()", asFUNCTION(FileFactory), asCALL_CDECL) >= 0;
    ok = ok && engine->RegisterObjectBehaviour(f, asBEHAVE_ADDREF, "void f()", asMETHOD(CScriptFile, AddRef),
                                               asCALL_THISCALL) >= 0;
    ok = ok && engine->RegisterObjectBehaviour(f, asBEHAVE_RELEASE, "void f()", asFUNCTION(FileRelease),
                                               asCALL_CDECL_OBJLAST) >= 0;
    ok = ok && engine->RegisterObjectMethod(f, "int open(const string &in, const string &in)", asFUNCTION(FileOpen),
                                            asCALL_CDECL_OBJLAST) >= 0;
    ok = ok && engine->RegisterObjectMethod(f, "int close()", asFUNCTION(FileClose), asCALL_CDECL_OBJLAST) >= 0;
    ok = ok && engine->RegisterObjectMethod(f, "int getSize() const", asMETHOD(CScriptFile, GetSize), asCALL_THISCALL) >= 0;
    ok = ok && engine->RegisterObjectMethod(f, "bool isEndOfFile() const", asMETHOD(CScriptFile, IsEOF),
                                            asCALL_THISCALL) >= 0;
    ok = ok && engine->RegisterObjectMethod(f, "string readString(uint)", asFUNCTION(FileReadString),
                                            asCALL_CDECL_OBJLAST) >= 0;
    ok = ok && engine->RegisterObjectMethod(f, "string readLine()", asFUNCTION(FileReadLine), asCALL_CDECL_OBJLAST) >= 0;
    ok = ok && engine->RegisterObjectMethod(f, "int64 readInt(uint)", asMETHOD(CScriptFile, ReadInt), asCALL_THISCALL) >= 0;
    ok = ok && engine->RegisterObjectMethod(f, "uint64 readUInt(uint)", asMETHOD(CScriptFile, ReadUInt),
                                            asCALL_THISCALL) >= 0;
    ok = ok && engine->RegisterObjectMethod(f, "float readFloat()", asMETHOD(CScriptFile, ReadFloat), asCALL_THISCALL) >= 0;
    ok = ok && engine->RegisterObjectMethod(f, "double readDouble()", asMETHOD(CScriptFile, ReadDouble),
                                            asCALL_THISCALL) >= 0;
    ok = ok && engine->RegisterObjectMethod(f, "int writeString(const string &in)", asFUNCTION(FileWriteString),
                                            asCALL_CDECL_OBJLAST) >= 0;
    ok = ok && engine->RegisterObjectMethod(f, "int writeInt(int64, uint)", asMETHOD(CScriptFile, WriteInt),
                                            asCALL_THISCALL) >= 0;
    ok = ok && engine->RegisterObjectMethod(f, "int writeUInt(uint64, uint)", asMETHOD(CScriptFile, WriteUInt),
                                            asCALL_THISCALL) >= 0;
    ok = ok && engine->RegisterObjectMethod(f, "int writeFloat(float)", asMETHOD(CScriptFile, WriteFloat),
                                            asCALL_THISCALL) >= 0;
    ok = ok && engine->RegisterObjectMethod(f, "int writeDouble(double)", asMETHOD(CScriptFile, WriteDouble),
                                            asCALL_THISCALL) >= 0;
    ok = ok && engine->RegisterObjectMethod(f, "int getPos() const", asMETHOD(CScriptFile, GetPos), asCALL_THISCALL) >= 0;
    ok = ok && engine->RegisterObjectMethod(f, "int setPos(int)", asMETHOD(CScriptFile, SetPos), asCALL_THISCALL) >= 0;
    ok = ok && engine->RegisterObjectMethod(f, "int movePos(int)", asMETHOD(CScriptFile, MovePos), asCALL_THISCALL) >= 0;
    ok = ok && engine->RegisterObjectProperty(f, "bool mostSignificantByteFirst",
                                              asOFFSET(CScriptFile, mostSignificantByteFirst)) >= 0;
    return ok;
}

} // namespace Corvel::AngelScriptEngine

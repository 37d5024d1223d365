// The Windows system PDF layer, our side of the Windows Runtime ABI: driven
// through an in-process stand-in for the runtime classes (Wine has no PDF
// component), then once against the real system, where Wine lacks it.
#include "exact/RenderExact.h"
#include "exact/WinRtPdf.h"

#include "tests/common/PdfBuilder.h"

#include <gtest/gtest.h>

#include <QString>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

using namespace WinRtPdf;

namespace {

// The tests compare these texts whole with EXPECT_EQ, so a change of wording in the render layer
// needs the same change here.
QString noComponent()
{
    return QStringLiteral("这台电脑上没有系统 PDF 组件（需要 Windows 8.1 及以上），请用「快速」模式。");
}
QString fileMissing() { return QStringLiteral("文件不在了（可能被移走或改名）。"); }
QString inUse() { return QStringLiteral("文件正被别的程序占用，读不了。"); }
QString needsPassword() { return QStringLiteral("这个文件加了密码，要输入正确的密码才能打开。"); }
// Takes the eight upper-case hex digits of the HRESULT without the prefix: "8007000E" gives a text
// with 0x8007000E in it.
QString cannotRead(const char* hex)
{
    return QStringLiteral("系统 PDF 组件读不出这个文件（0x") + QLatin1String(hex) +
           QStringLiteral("）。\n可能不是 AI/PDF 文件、文件已损坏，或者是很老的 AI 格式。");
}

// Windows.Graphics.Imaging.BitmapEncoder.BmpEncoderId.
const GUID kBmpEncoderId = {0x0af1d87e, 0xfcfe, 0x4188, {0xbd, 0xeb, 0xa7, 0x90, 0x64, 0x71, 0xcb, 0xe3}};

// What the stand-in component does in one case, and what it saw.
struct Scenario {
    std::wstring failingClass; // its factory or activation answers activationError
    HRESULT activationError = S_OK;
    // Empty means that no step fails; stepError is then not used.
    std::string failingStep; // "file", "load", "render" or "read" completes with stepError
    HRESULT stepError = S_OK;
    bool renderCancelled = false;   // the render completes as cancelled by the component
    // The completing thread waits for Cancel without a time limit, so a caller that never cancels
    // never sees the render end.
    bool renderAwaitsCancel = false; // the render completes only once Cancel is called
    UINT32 pages = 1;
    // At 96 pixels to the inch, 400 x 200 is a page of 300 x 150 points (400 * 72 / 96 = 300).
    float width = 400, height = 200; // device-independent pixels

    // From here on the fields are filled in by the fakes and read by the tests once the render has
    // returned.
    std::wstring path;
    // Starts at a value no test uses as a page index, so "never asked" can be told from a request
    // for page 0.
    UINT32 pageAsked = ~0u;
    GUID encoder{};
    UINT32 destinationWidth = 0, destinationHeight = 0;
    // Atomic because a completion thread writes it while the test's own thread may be running.
    std::atomic<bool> completedOnAnotherThread{false};
    // Raised by the fakes' constructors and lowered by their destructors, partly on completion
    // threads. It must be back at zero when a case ends, or a reference was leaked.
    std::atomic<int> liveObjects{0};
};
// The activation entry points are plain functions with no context argument, so they and the fakes
// reach the running case through this pointer. It must be set before the first fake is built,
// since the constructors count themselves in it.
Scenario* scenario = nullptr;

// Reference counting and IInspectable for a stand-in of one interface.
template <typename I>
class Fake : public I {
public:
    // The new object starts with one reference, which belongs to whoever called new; that owner
    // either passes it on or releases it.
    Fake(const IID& iid) : iid(iid) { ++scenario->liveObjects; }
    // Virtual so that the delete in Release, which runs in this base class, also destroys the
    // members of the derived fake.
    virtual ~Fake() { --scenario->liveObjects; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID asked, void** out) override
    {
        // Strict on purpose of the ABI: one interface and its two bases are known, so a caller
        // that asks with a wrong IID gets an error and not a pointer with another method table.
        if (IsEqualIID(asked, iid) || IsEqualIID(asked, IID_IUnknown) || IsEqualIID(asked, kIidInspectable)) {
            *out = static_cast<I*>(this);
            this->AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The count is kept in a local because the object, with refs in it, may be gone by the
        // time the value is returned.
        const ULONG left = --refs;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel*) override { return E_NOTIMPL; }

private:
    const IID iid;
    std::atomic<ULONG> refs{1};
};

// An asynchronous operation that completes on a thread of its own, as the
// component's do, with the status and error it was given.
template <typename Operation, typename Handler>
class FakeAsync : public Operation, public IAsyncInfo {
public:
    // Not built on Fake, because two interfaces are implemented here and each brings its own
    // IUnknown and IInspectable. The live count and the reference count are therefore kept again
    // in this class.
    FakeAsync(const IID& iid, AsyncStatus status, HRESULT error, bool awaitsCancel = false)
        : iid(iid), status(status), error(error), awaitsCancel(awaitsCancel)
    {
        ++scenario->liveObjects;
    }
    virtual ~FakeAsync() { --scenario->liveObjects; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID asked, void** out) override
    {
        // The two interfaces sit at different addresses within the object, so each cast picks the
        // matching method table. IUnknown is answered through Operation whichever interface is
        // asked, which keeps the COM identity rule: one object, one IUnknown pointer.
        if (IsEqualIID(asked, iid) || IsEqualIID(asked, IID_IUnknown) || IsEqualIID(asked, kIidInspectable))
            *out = static_cast<Operation*>(this);
        else if (IsEqualIID(asked, kIidAsyncInfo))
            *out = static_cast<IAsyncInfo*>(this);
        else
            return (*out = nullptr), E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // This one override serves both base interfaces, so a reference taken through IAsyncInfo also
    // keeps the operation alive, and the reverse.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --refs;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel*) override { return E_NOTIMPL; }

    // Starts the completion. No thread exists before this call, so an operation without a handler
    // never completes, and the handler cannot be missed by a completion that came too early.
    HRESULT STDMETHODCALLTYPE put_Completed(Handler* handler) override
    {
        // Both references are for the new thread and must be taken before it starts: it may run to
        // its end, releasing them, before CreateThread returns.
        handler->AddRef();
        AddRef();
        // Also stored before the thread starts, since complete reads both fields without a lock.
        caller = GetCurrentThreadId();
        completion = handler;
        // A system thread, as the component's own: a detached std::thread
        // is not safe with winpthreads (see ui/WorkerThreadWin.cpp).
        const HANDLE thread = CreateThread(nullptr, 0, &FakeAsync::complete, this, 0, nullptr);
        // No thread will give the two references back, so they are dropped here.
        if (!thread) {
            handler->Release();
            Release();
            return E_FAIL;
        }
        // Closing the handle does not end the thread; it only gives up this side's hold on it.
        CloseHandle(thread);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Completed(Handler**) override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE get_Id(unsigned int* id) override { return (*id = 1), S_OK; }
    // Reports the final status from the start, even before the handler has been invoked; it never
    // answers that the operation is still running.
    HRESULT STDMETHODCALLTYPE get_Status(AsyncStatus* out) override { return (*out = status), S_OK; }
    HRESULT STDMETHODCALLTYPE get_ErrorCode(HRESULT* out) override { return (*out = error), S_OK; }
    HRESULT STDMETHODCALLTYPE Cancel() override
    {
        // The status must change before the flag is raised. The waiting thread goes on as soon as
        // it sees the flag and then reads the status; in the other order it could still report the
        // old one.
        status = AsyncStatus::Canceled;
        cancelCalled = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }

private:
    // Body of the completion thread. Static because CreateThread wants a plain function; the
    // operation arrives as the argument and is kept alive by the reference put_Completed took.
    static DWORD WINAPI complete(void* self)
    {
        auto* op = static_cast<FakeAsync*>(self);
        while (op->awaitsCancel && !op->cancelCalled)
            Sleep(5);
        // Gives put_Completed time to return, so that the handler usually comes in while the
        // caller is already waiting, not in the middle of the call.
        Sleep(5);
        // Noted before Invoke, because the handler may wake the test's thread, which then goes on
        // to read the flag.
        if (GetCurrentThreadId() != op->caller)
            scenario->completedOnAnotherThread = true;
        Handler* handler = op->completion;
        handler->Invoke(op, op->status);
        handler->Release();
        // Comes last, as it may delete the operation whose fields were used above. The caller may
        // have finished by now, which is why TearDown allows some time for the live count to fall.
        op->Release();
        return 0;
    }

    const IID iid;
    // Atomic because Cancel writes it on the caller's thread while the completion thread reads it.
    std::atomic<AsyncStatus> status;
    const HRESULT error;
    const bool awaitsCancel;
    DWORD caller = 0;
    Handler* completion = nullptr;
    std::atomic<bool> cancelCalled{false};
    std::atomic<ULONG> refs{1};
};

template <typename Result>
class FakeOperation final : public FakeAsync<IAsyncOperation<Result>, IAsyncOperationCompletedHandler<Result>> {
public:
    // A pointer result is taken over with the reference it was created with, so callers can pass a
    // new object directly and must not release it.
    FakeOperation(const IID& iid, Result result, AsyncStatus status = AsyncStatus::Completed, HRESULT error = S_OK)
        : FakeAsync<IAsyncOperation<Result>, IAsyncOperationCompletedHandler<Result>>(iid, status, error),
          result(result)
    {
    }
    ~FakeOperation()
    {
        // Only interface pointers are counted; for a plain UINT32 result this branch is not even
        // compiled.
        if constexpr (std::is_pointer_v<Result>)
            if (result)
                result->Release();
    }
    HRESULT STDMETHODCALLTYPE GetResults(Result* out) override
    {
        *out = result;
        // The caller gets a reference of its own, as COM asks of an out pointer, and the operation
        // keeps the other. The result is handed out whatever the status, so it is up to the caller
        // to look at the status first.
        if constexpr (std::is_pointer_v<Result>)
            if (result)
                result->AddRef();
        return S_OK;
    }

private:
    Result result;
};

// An action has no result. The inherited constructor brings along awaitsCancel, which
// FakeOperation does not offer, so only actions can wait for Cancel.
class FakeAction final : public FakeAsync<IAsyncAction, IAsyncActionCompletedHandler> {
public:
    using FakeAsync::FakeAsync;
    HRESULT STDMETHODCALLTYPE GetResults() override { return S_OK; }
};

// The status and error the named step completes with.
AsyncStatus statusOf(const char* step)
{
    // failingStep is a std::string, so this compares the text and not the addresses.
    return scenario->failingStep == step ? AsyncStatus::Error : AsyncStatus::Completed;
}
HRESULT errorOf(const char* step) { return scenario->failingStep == step ? scenario->stepError : S_OK; }

// Only carried from the file operation to the document load, so it needs no interface IID of its
// own and answers just to the two base ones.
class FakeFile final : public Fake<IStorageFile> {
public:
    FakeFile() : Fake(kIidInspectable) {}
};

class FakeStorageFileStatics final : public Fake<IStorageFileStatics> {
public:
    FakeStorageFileStatics() : Fake(kIidStorageFileStatics) {}
    HRESULT STDMETHODCALLTYPE GetFileFromPathAsync(HSTRING path, IAsyncOperation<IStorageFile*>** out) override
    {
        UINT32 length = 0;
        const wchar_t* text = WindowsGetStringRawBuffer(path, &length);
        // Copied with its length, because the buffer belongs to the HSTRING and is valid only as
        // long as that is.
        scenario->path.assign(text, length);
        *out = new FakeOperation<IStorageFile*>(kIidAsyncOperationStorageFile, new FakeFile, statusOf("file"),
                                                errorOf("file"));
        return S_OK;
    }
};

// Bytes shared by a stream and the input streams read from it.
using Bytes = std::shared_ptr<std::string>;

// Holds a share of the bytes, so reading still works after the stream itself has been released.
class FakeInput final : public Fake<IInputStream> {
public:
    FakeInput(Bytes bytes, UINT64 at) : Fake(kIidInspectable), bytes(std::move(bytes)), at(at) {}
    Bytes bytes;
    UINT64 at;
};

class FakeStream final : public Fake<IRandomAccessStream> {
public:
    FakeStream() : Fake(kIidRandomAccessStream) {}
    HRESULT STDMETHODCALLTYPE get_Size(UINT64* value) override { return (*value = bytes->size()), S_OK; }
    HRESULT STDMETHODCALLTYPE put_Size(UINT64) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetInputStreamAt(UINT64 position, IInputStream** stream) override
    {
        *stream = new FakeInput(bytes, position);
        return S_OK;
    }
    // The page writes into this string in place, not by putting in a new pointer, so input streams
    // made before the render see the picture too.
    Bytes bytes = std::make_shared<std::string>();
};

class FakeReader final : public Fake<IDataReader> {
public:
    explicit FakeReader(FakeInput* input) : Fake(kIidInspectable), bytes(input->bytes), at(input->at) {}
    HRESULT STDMETHODCALLTYPE get_UnconsumedBufferLength(UINT32* value) override { return (*value = loaded), S_OK; }
    HRESULT STDMETHODCALLTYPE get_UnicodeEncoding(Placeholder) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_UnicodeEncoding(INT32) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ByteOrder(Placeholder) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ByteOrder(INT32) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_InputStreamOptions(Placeholder) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_InputStreamOptions(UINT32) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReadByte(BYTE*) override { return E_NOTIMPL; }
    // Serves only what the last LoadAsync made available: before any load the limit is 0. Neither
    // the position nor the limit moves, so a second read starts at the same byte.
    HRESULT STDMETHODCALLTYPE ReadBytes(UINT32 length, BYTE* value) override
    {
        if (length > loaded)
            return HRESULT(0x8000000B); // E_BOUNDS
        std::memcpy(value, bytes->data() + at, length);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ReadBuffer(Placeholder, Placeholder) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReadBoolean(Placeholder) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReadGuid(Placeholder) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReadInt16(Placeholder) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReadInt32(Placeholder) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReadInt64(Placeholder) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReadUInt16(Placeholder) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReadUInt32(Placeholder) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReadUInt64(Placeholder) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReadSingle(Placeholder) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReadDouble(Placeholder) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReadString(UINT32, Placeholder) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReadDateTime(Placeholder) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReadTimeSpan(Placeholder) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LoadAsync(UINT32 count, IAsyncOperation<UINT32>** operation) override
    {
        // The inner min keeps the subtraction from wrapping round when the position lies past the
        // end; the load then yields 0 bytes. With 80054 bytes, position 54 and a count of 100000,
        // 80000 are loaded.
        loaded = UINT32(std::min<UINT64>(count, bytes->size() - std::min<UINT64>(at, bytes->size())));
        *operation = new FakeOperation<UINT32>(kIidAsyncOperationUInt32, loaded, statusOf("read"), errorOf("read"));
        return S_OK;
    }

private:
    Bytes bytes;
    UINT64 at;
    UINT32 loaded = 0;
};

class FakeReaderFactory final : public Fake<IDataReaderFactory> {
public:
    FakeReaderFactory() : Fake(kIidDataReaderFactory) {}
    // The cast is unchecked: the stream must come from FakeStream::GetInputStreamAt. The reader
    // copies the shared pointer and the position, so it does not need the input stream afterwards.
    HRESULT STDMETHODCALLTYPE CreateDataReader(IInputStream* stream, IDataReader** reader) override
    {
        *reader = new FakeReader(static_cast<FakeInput*>(stream));
        return S_OK;
    }
};

// Stores what the caller sets; FakePage reads the fields directly. The encoder starts as the zero
// GUID, which is not the BMP one, so a caller that forgets to set it gets no picture.
class FakeOptions final : public Fake<IPdfPageRenderOptions> {
public:
    FakeOptions() : Fake(kIidPdfPageRenderOptions) {}
    HRESULT STDMETHODCALLTYPE get_SourceRect(Placeholder) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_SourceRect(float, float, float, float) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_DestinationWidth(UINT32* value) override { return (*value = width), S_OK; }
    HRESULT STDMETHODCALLTYPE put_DestinationWidth(UINT32 value) override { return (width = value), S_OK; }
    HRESULT STDMETHODCALLTYPE get_DestinationHeight(UINT32* value) override { return (*value = height), S_OK; }
    HRESULT STDMETHODCALLTYPE put_DestinationHeight(UINT32 value) override { return (height = value), S_OK; }
    HRESULT STDMETHODCALLTYPE get_BackgroundColor(Placeholder) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_BackgroundColor(UINT32) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsIgnoringHighContrast(Placeholder) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_IsIgnoringHighContrast(BOOLEAN) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_BitmapEncoderId(GUID* value) override { return (*value = encoder), S_OK; }
    HRESULT STDMETHODCALLTYPE put_BitmapEncoderId(GUID value) override { return (encoder = value), S_OK; }
    UINT32 width = 0, height = 0;
    GUID encoder{};
};

void putLe(std::string& bytes, size_t at, UINT32 value, int size)
{
    // Lowest byte first, as BMP wants it: 200 in four bytes becomes C8 00 00 00.
    for (int i = 0; i < size; ++i)
        bytes[at + size_t(i)] = char((value >> (8 * i)) & 0xFF);
}

// A bottom-up 32-bit BMP, left half red, right half blue, alpha bytes zero.
std::string redBlueBmp(UINT32 w, UINT32 h)
{
    // 14 bytes of file header, 40 of info header, then four bytes a pixel, so 200 x 100 makes
    // 80054. Rows of 32-bit pixels need no padding, and the zero fill already says "uncompressed"
    // in the header.
    std::string b(54 + size_t(w) * h * 4, '\0');
    b[0] = 'B';
    b[1] = 'M';
    putLe(b, 2, UINT32(b.size()), 4);
    putLe(b, 10, 54, 4);
    putLe(b, 14, 40, 4);
    putLe(b, 18, w, 4);
    // A positive height is what marks the rows as stored from the bottom up.
    putLe(b, 22, h, 4);
    putLe(b, 26, 1, 2);
    putLe(b, 28, 32, 2);
    // A pixel is stored as blue, green, red, alpha, so offset 2 is red and offset 0 is blue. At a
    // width of 200, columns 0 to 99 are red and the rest blue.
    for (UINT32 y = 0; y < h; ++y)
        for (UINT32 x = 0; x < w; ++x)
            b[54 + (size_t(y) * w + x) * 4 + (x < w / 2 ? 2 : 0)] = char(0xFF);
    return b;
}

class FakePage final : public Fake<IPdfPage> {
public:
    FakePage() : Fake(kIidPdfPage) {}
    HRESULT STDMETHODCALLTYPE RenderToStreamAsync(IRandomAccessStream*, IAsyncAction**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RenderWithOptionsToStreamAsync(IRandomAccessStream* stream, IPdfPageRenderOptions* options,
                                                             IAsyncAction** action) override
    {
        // Unchecked casts again: both objects have to be the ones fakeActivate made.
        auto* o = static_cast<FakeOptions*>(options);
        scenario->encoder = o->encoder;
        scenario->destinationWidth = o->width;
        scenario->destinationHeight = o->height;
        // The picture is written at once, before the action completes and also when it is going to
        // fail. With another encoder the stream stays empty.
        if (IsEqualGUID(o->encoder, kBmpEncoderId))
            *static_cast<FakeStream*>(stream)->bytes = redBlueBmp(o->width, o->height);
        // A cancelled render takes precedence over a failing one.
        const AsyncStatus status = scenario->renderCancelled ? AsyncStatus::Canceled : statusOf("render");
        *action = new FakeAction(kIidAsyncAction, status, errorOf("render"), scenario->renderAwaitsCancel);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreparePageAsync(IAsyncAction**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Index(UINT32*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Size(WinRtPdf::Size* value) override
    {
        *value = {scenario->width, scenario->height};
        return S_OK;
    }
};

class FakeDocument final : public Fake<IPdfDocument> {
public:
    FakeDocument() : Fake(kIidPdfDocument) {}
    HRESULT STDMETHODCALLTYPE GetPage(UINT32 index, IPdfPage** page) override
    {
        // Noted before the range check, so a refused index is visible to the test as well.
        scenario->pageAsked = index;
        if (index >= scenario->pages)
            return E_INVALIDARG;
        *page = new FakePage;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_PageCount(UINT32* value) override { return (*value = scenario->pages), S_OK; }
    HRESULT STDMETHODCALLTYPE get_IsPasswordProtected(BOOLEAN* value) override { return (*value = FALSE), S_OK; }
};

class FakeDocumentStatics final : public Fake<IPdfDocumentStatics> {
public:
    FakeDocumentStatics() : Fake(kIidPdfDocumentStatics) {}
    HRESULT STDMETHODCALLTYPE LoadFromFileAsync(IStorageFile* file, IAsyncOperation<IPdfDocument*>** out) override
    {
        if (!file)
            return E_POINTER;
        *out = new FakeOperation<IPdfDocument*>(kIidAsyncOperationPdfDocument, new FakeDocument, statusOf("load"),
                                                errorOf("load"));
        return S_OK;
    }
    // The stand-in's document opens with the password "secret" only.
    HRESULT STDMETHODCALLTYPE LoadFromFileWithPasswordAsync(IStorageFile* file, HSTRING password,
                                                            IAsyncOperation<IPdfDocument*>** out) override
    {
        if (!file)
            return E_POINTER;
        UINT32 length = 0;
        const wchar_t* text = WindowsGetStringRawBuffer(password, &length);
        // The outcome here depends on the password alone; a failingStep of "load" has no effect on
        // this path. 0x8007052B is the Windows error for a wrong password as an HRESULT.
        const bool right = std::wstring(text, length) == L"secret";
        *out = new FakeOperation<IPdfDocument*>(kIidAsyncOperationPdfDocument, new FakeDocument,
                                                right ? AsyncStatus::Completed : AsyncStatus::Error,
                                                right ? S_OK : HRESULT(0x8007052B));
        return S_OK;
    }
};

class FakeEncoderStatics final : public Fake<IBitmapEncoderStatics> {
public:
    FakeEncoderStatics() : Fake(kIidBitmapEncoderStatics) {}
    HRESULT STDMETHODCALLTYPE get_BmpEncoderId(GUID* value) override { return (*value = kBmpEncoderId), S_OK; }
};

// A null HSTRING stands for the empty string and gives an empty name.
std::wstring nameOf(HSTRING classId)
{
    UINT32 length = 0;
    const wchar_t* text = WindowsGetStringRawBuffer(classId, &length);
    return std::wstring(text, length);
}

// Answers for a class as the system would: its factory (statics) asked by
// IID, or a new instance; an IID the stand-in does not have is refused.
HRESULT fakeFactory(HSTRING classId, REFIID iid, void** out)
{
    *out = nullptr;
    const std::wstring name = nameOf(classId);
    // Checked before the known names, so a case can make an existing class fail with a code of its
    // choice.
    if (name == scenario->failingClass)
        return scenario->activationError;
    IInspectable* factory = nullptr;
    if (name == L"Windows.Storage.StorageFile")
        factory = new FakeStorageFileStatics;
    else if (name == L"Windows.Data.Pdf.PdfDocument")
        factory = new FakeDocumentStatics;
    else if (name == L"Windows.Graphics.Imaging.BitmapEncoder")
        factory = new FakeEncoderStatics;
    else if (name == L"Windows.Storage.Streams.DataReader")
        factory = new FakeReaderFactory;
    else
        return REGDB_E_CLASSNOTREG;
    // On success the query adds the caller's reference and the release drops the one from new. On
    // refusal that release deletes the factory, so nothing leaks either way.
    const HRESULT hr = factory->QueryInterface(iid, out);
    factory->Release();
    return hr;
}

// No query here: the reference from new goes straight to the caller, who asks the instance for the
// interface it needs.
HRESULT fakeActivate(HSTRING classId, IInspectable** out)
{
    *out = nullptr;
    const std::wstring name = nameOf(classId);
    if (name == scenario->failingClass)
        return scenario->activationError;
    if (name == L"Windows.Data.Pdf.PdfPageRenderOptions")
        *out = new FakeOptions;
    else if (name == L"Windows.Storage.Streams.InMemoryRandomAccessStream")
        *out = new FakeStream;
    else
        return REGDB_E_CLASSNOTREG;
    return S_OK;
}

const Activation kFakeActivation{fakeFactory, fakeActivate};

// Puts the stand-in in place for one case and checks afterwards that every
// object it handed out was released.
class SystemPdfWin : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the activation is switched, since the fake functions read it at once.
        scenario = &current;
        setActivation(&kFakeActivation);
    }
    void TearDown() override
    {
        // Taken out again so that tests outside this fixture, such as the one against the real
        // system, do not reach the fakes.
        setActivation(nullptr);
        // Waits about a second at most (200 times 5 ms) and stops as soon as the count is zero, so
        // a leak fails the case instead of hanging it.
        for (int i = 0; i < 200 && current.liveObjects != 0; ++i)
            Sleep(5); // completion threads drop their last references
        EXPECT_EQ(current.liveObjects, 0);
    }
    // The test framework builds a new fixture for each test, so every test starts from the default
    // values.
    Scenario current;
};

TEST_F(SystemPdfWin, DocumentLoadsAndRendersABmp)
{
    current.pages = 3;
    // Characters outside ASCII, written as escapes, show that the path reaches the component
    // unchanged.
    const std::wstring path = L"C:\\\u5370\u5237\\\u6d77\u62a5.pdf";
    const RenderResult r = renderExact(path, 7, 200);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(current.path, path);
    EXPECT_EQ(current.pageAsked, 0u); // an index past the end renders page 1
    EXPECT_TRUE(IsEqualGUID(current.encoder, kBmpEncoderId));
    // The page is 400 x 200, so a width of 200 halves it and the height has to follow as 100.
    EXPECT_EQ(current.destinationWidth, 200u);
    EXPECT_EQ(current.destinationHeight, 100u);
    EXPECT_TRUE(current.completedOnAnotherThread);
    EXPECT_EQ(r.pageCount, 3);
    EXPECT_DOUBLE_EQ(r.pageWidthPt, 300);
    EXPECT_DOUBLE_EQ(r.pageHeightPt, 150);
    ASSERT_EQ(r.image.size(), QSize(200, 100));
    EXPECT_EQ(r.image.pixel(10, 5), qRgb(255, 0, 0));
    EXPECT_EQ(r.image.pixel(190, 95), qRgb(0, 0, 255));
    EXPECT_TRUE(r.error.isEmpty());
}

// The expected page count shows how far the render got: it stays 0 when the file or document
// cannot be opened, and is 1 when the failure comes with the options, the render or the read.
TEST_F(SystemPdfWin, EachFailureEndsWithItsMessage)
{
    struct Row {
        const char* name;
        const wchar_t* failingClass;
        const char* failingStep;
        HRESULT code;
        QString expected;
        int pageCount; // what was learned before the failure stays
    } rows[] = {
        {"no StorageFile class", L"Windows.Storage.StorageFile", "", HRESULT(0x80040154), noComponent(), 0},
        {"no PdfDocument interface", L"Windows.Data.Pdf.PdfDocument", "", HRESULT(0x80004002), noComponent(), 0},
        {"no render options", L"Windows.Data.Pdf.PdfPageRenderOptions", "", HRESULT(0x80040154), noComponent(), 1},
        {"file not found", L"", "file", HRESULT(0x80070002), fileMissing(), 0},
        {"path not found", L"", "file", HRESULT(0x80070003), fileMissing(), 0},
        {"file in use", L"", "load", HRESULT(0x80070020), inUse(), 0},
        {"not a PDF", L"", "load", HRESULT(0x80004005), cannotRead("80004005"), 0},
        {"wrong password", L"", "load", HRESULT(0x8007052B), needsPassword(), 0},
        {"render runs out of memory", L"", "render", HRESULT(0x8007000E), cannotRead("8007000E"), 1},
        {"stream ends early", L"", "read", HRESULT(0x8000000B), cannotRead("8000000B"), 1},
    };
    for (const Row& row : rows) {
        Scenario& s = current;
        // All rows share one scenario, so both selectors are set each time; the empty one switches
        // off what the row before had chosen.
        s.failingClass = row.failingClass;
        s.failingStep = row.failingStep;
        // One code serves both fields, as only the one belonging to the chosen class or step is
        // ever returned.
        s.activationError = s.stepError = row.code;
        const RenderResult r = renderExact(L"C:\\page.pdf", 0, 200);
        EXPECT_FALSE(r.ok) << row.name;
        EXPECT_EQ(r.error, row.expected) << row.name;
        EXPECT_EQ(r.pageCount, row.pageCount) << row.name;
        EXPECT_TRUE(r.image.isNull()) << row.name;
    }
}

TEST_F(SystemPdfWin, APasswordGoesToTheLoadWithPassword)
{
    RenderResult r = renderExact(L"C:\\locked.pdf", 0, 200, SysPdf::CancelCheck(), PlacedImageArea(), L"secret");
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    // The same file with another password: the error must be the password message, and the flag
    // lets a caller tell this case without comparing texts.
    r = renderExact(L"C:\\locked.pdf", 0, 200, SysPdf::CancelCheck(), PlacedImageArea(), L"guess");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, needsPassword());
    EXPECT_TRUE(r.needsPassword);
}

TEST_F(SystemPdfWin, CancelledRenderEndsWithTheCancelledCode)
{
    current.renderCancelled = true;
    RenderResult r = renderExact(L"C:\\page.pdf", 0, 200);
    // 0x800704C7 is the Windows "cancelled" error, 0x4C7, as an HRESULT.
    EXPECT_EQ(r.error, cannotRead("800704C7"));
    // The page size is learned before the drawing starts, so it survives the cancelled render.
    EXPECT_DOUBLE_EQ(r.pageWidthPt, 300);

    // A caller that loses interest while the component draws cancels the
    // operation, which then completes as cancelled.
    current.renderCancelled = false;
    current.renderAwaitsCancel = true;
    std::atomic<int> asked{0};
    r = renderExact(L"C:\\page.pdf", 0, 200, [&asked] { return ++asked > 1; });
    EXPECT_EQ(r.error, cannotRead("800704C7"));
    EXPECT_GT(asked, 1);
}

// Wine has the runtime but no PDF component: the render ends with the
// message that sends the user to the fast mode.
TEST(SystemPdfWinReal, WithoutTheComponentTheRenderSaysSo)
{
    // The object has to live until the render is over, as the file is read from its path.
    const TestPdf::TempFile file(TestPdf::pageWith("/MediaBox [0 0 200 100]", "0 0 50 50 re f"));
    // The path is taken as UTF-8 and its slashes are turned into backslashes, the form Windows
    // path calls expect.
    const std::wstring path = std::filesystem::u8path(file.path).make_preferred().wstring();
    const RenderResult r = renderExact(path, 0, 200);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, noComponent());
}

} // namespace

/*
 * Implements the PDF layer on the Windows Runtime by calling its interfaces through raw COM
 * pointers. A caller goes from path to file, document, page and rendered stream, then reads that
 * stream back; each step hands the next a shared handle that owns one COM reference. Functions
 * look up a class through the replaceable activation table where they need one, start an
 * asynchronous operation and block in await until it ends, so callers see plain synchronous calls.
 * Only getFileFromPath initializes the runtime; the later steps do not do so themselves.
 */
#include "exact/SystemPdf.h"
#include "exact/WinRtPdf.h"

#include <roapi.h>

#include <atomic>

namespace SysPdf {

// Takes over the one reference it is given, without AddRef, so callers pass a detached pointer.
// The object's real interface is forgotten here: whoever reads it back must cast to the same
// interface that was stored, an IStorageFile for files and an IRandomAccessStream for streams.
struct NativeObject {
    IUnknown* object = nullptr;
    explicit NativeObject(IUnknown* o) : object(o) {}
    NativeObject(const NativeObject&) = delete;
    NativeObject& operator=(const NativeObject&) = delete;
    ~NativeObject()
    {
        if (object)
            object->Release();
    }
};

// Owns one reference to the document. It is created empty and filled afterwards, hence the null
// check. The release happens when the last handle goes, and pages hold such handles too.
struct DocumentData {
    WinRtPdf::IPdfDocument* document = nullptr;
    ~DocumentData()
    {
        if (document)
            document->Release();
    }
};

struct PageData {
    PdfDocument document; // declared first so the page is released before it
    WinRtPdf::IPdfPage* page = nullptr;
    ~PageData()
    {
        if (page)
            page->Release();
    }
};

namespace {

using namespace WinRtPdf;

constexpr HResult kCancelled = Cancelled;

// An owned interface pointer, released on every path.
template <typename T>
struct Ref {
    T* p = nullptr;
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref()
    {
        if (p)
            p->Release();
    }
    // For out-parameters. The old pointer is overwritten without being released, so use it only on
    // an empty Ref.
    T** put() { return &p; }
    void** putVoid() { return reinterpret_cast<void**>(&p); }
    T* operator->() const { return p; }
    // Gives the reference away: the destructor then finds null and releases nothing, and the
    // receiver must release it instead.
    T* detach()
    {
        T* out = p;
        p = nullptr;
        return out;
    }
};

HRESULT systemFactory(HSTRING classId, REFIID iid, void** factory) { return RoGetActivationFactory(classId, iid, factory); }
HRESULT systemActivate(HSTRING classId, IInspectable** instance) { return RoActivateInstance(classId, instance); }
const Activation kSystemActivation{systemFactory, systemActivate};
// Read afresh at every class lookup, so a swap affects the next lookup while objects already
// obtained carry on. The table is pointed to, not copied, and must outlive its use.
std::atomic<const Activation*> activation{&kSystemActivation};

// A runtime string for the call's length only; the class names and the path
// are copied in.
struct HString {
    // Success is judged by made and not by h, because an empty string is represented by a null
    // HSTRING. Deleting a null one is allowed, so the destructor needs no check.
    HSTRING h = nullptr;
    HRESULT made = S_OK;
    HString(const wchar_t* text, size_t length) { made = WindowsCreateString(text, UINT32(length), &h); }
    explicit HString(const wchar_t* text) : HString(text, wcslen(text)) {}
    HString(const HString&) = delete;
    HString& operator=(const HString&) = delete;
    ~HString() { WindowsDeleteString(h); }
};

// The iid must be that of T: putVoid drops the type, so the compiler cannot catch a mismatch.
template <typename T>
HRESULT getFactory(const wchar_t* classId, const IID& iid, Ref<T>& factory)
{
    HString name(classId);
    if (FAILED(name.made))
        return name.made;
    return activation.load()->getFactory(name.h, iid, factory.putVoid());
}

// Activation yields only an IInspectable, so the wanted interface is queried from it. The first
// reference is dropped on return and object keeps its own.
template <typename T>
HRESULT activateAs(const wchar_t* classId, const IID& iid, Ref<T>& object)
{
    HString name(classId);
    if (FAILED(name.made))
        return name.made;
    Ref<IInspectable> instance;
    if (const HRESULT hr = activation.load()->activate(name.h, instance.put()); FAILED(hr))
        return hr;
    return instance->QueryInterface(iid, object.putVoid());
}

// What a completed handler is called with, for each handler interface.
template <typename Handler>
struct HandlerTraits;
// Recovers the operation type, which is the first parameter of Invoke, from the handler type. The
// general template has no body, so an unsupported handler fails to compile.
template <typename Result>
struct HandlerTraits<IAsyncOperationCompletedHandler<Result>> {
    using Operation = IAsyncOperation<Result>;
};
template <>
struct HandlerTraits<IAsyncActionCompletedHandler> {
    using Operation = IAsyncAction;
};

// The completion callback: it arrives on a system thread and only wakes the
// waiting thread. Agile, so the component calls it from any thread.
template <typename Handler>
class Completion final : public Handler {
public:
    // The event is manual-reset and starts unsignalled. Once set it stays set, so a completion
    // that arrives before the wait begins is not lost. Creation can fail, which await checks
    // before using the handler.
    explicit Completion(const IID& iid) : iid(iid), event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Completion()
    {
        if (event)
            CloseHandle(event);
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID asked, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (IsEqualIID(asked, iid) || IsEqualIID(asked, IID_IUnknown) || IsEqualIID(asked, kIidAgileObject)) {
            *out = static_cast<Handler*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The count is kept in a local because the members are gone after delete.
        const ULONG left = --refs;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(typename HandlerTraits<Handler>::Operation*, AsyncStatus) override
    {
        SetEvent(event);
        return S_OK;
    }

    const IID iid;
    const HANDLE event;

private:
    // Starts at one for the creator; await gives that reference up with Release.
    std::atomic<ULONG> refs{1};
};

// Blocks the calling thread until the operation completes, with no time-out;
// while it waits, cancelled is asked now and then, and a yes cancels the
// operation, which then completes as cancelled. The result is the
// operation's outcome: S_OK, its error, or the cancelled code.
template <typename Handler, typename Operation>
HRESULT await(Operation* operation, const IID& handlerIid, const CancelCheck& cancelled = CancelCheck())
{
    // Status, error code and Cancel belong to IAsyncInfo, not to the typed operation, so it is
    // fetched before anything is waited for.
    Ref<IAsyncInfo> info;
    if (const HRESULT hr = operation->QueryInterface(kIidAsyncInfo, info.putVoid()); FAILED(hr))
        return hr;
    auto* handler = new (std::nothrow) Completion<Handler>(handlerIid);
    if (!handler)
        return E_OUTOFMEMORY;
    if (!handler->event) {
        handler->Release();
        return HRESULT_FROM_WIN32(GetLastError());
    }
    HRESULT hr = operation->put_Completed(handler);
    if (SUCCEEDED(hr)) {
        bool cancelAsked = false;
        // Polls every 50 ms only while there is a check to ask and no cancel was requested. If
        // cancelled turns true at 120 ms, the waits ending near 50 and 100 ms see false and the
        // one near 150 ms calls Cancel. The wait then becomes infinite: the operation must still
        // finish before its status is read. An empty check never times out, so it is never called.
        while (WaitForSingleObject(handler->event, cancelled && !cancelAsked ? 50 : INFINITE) == WAIT_TIMEOUT) {
            if (!cancelAsked && cancelled()) {
                cancelAsked = true;
                info->Cancel();
            }
        }
    }
    // Drops only this function's reference. The operation may still hold its own while the
    // callback is returning from SetEvent, and the event handle is closed with the last one.
    handler->Release();
    if (FAILED(hr))
        return hr;
    // The event says only that the operation ended; the status says how.
    AsyncStatus status = AsyncStatus::Started;
    if (FAILED(hr = info->get_Status(&status)))
        return hr;
    if (status == AsyncStatus::Canceled)
        return HRESULT(kCancelled);
    if (status == AsyncStatus::Error) {
        HRESULT code = S_OK;
        if (FAILED(hr = info->get_ErrorCode(&code)))
            return hr;
        // An error status paired with a success code becomes E_FAIL, so a failed operation is
        // never reported as success.
        return FAILED(code) ? code : E_FAIL;
    }
    return S_OK;
}

// HRESULT is signed and HResult unsigned; the conversion keeps the bits, so E_FAIL, -2147467259 as
// a signed number, becomes 0x80004005 and compares equal to Fail.
HResult code(HRESULT hr) { return HResult(hr); }

} // namespace

} // namespace SysPdf

namespace WinRtPdf {

// Null restores the system's own activation.
void setActivation(const Activation* replacement)
{
    SysPdf::activation.store(replacement ? replacement : &SysPdf::kSystemActivation);
}

} // namespace WinRtPdf

namespace SysPdf {

HResult getFileFromPath(const std::wstring& path, StorageFile& file)
{
    file = StorageFile();
    // The multi-threaded apartment (what CoInitializeEx with
    // COINIT_MULTITHREADED enters), once per call. A thread that already
    // belongs to a single-threaded apartment keeps it and goes on.
    RoInitialize(RO_INIT_MULTITHREADED);
    Ref<IStorageFileStatics> statics;
    if (const HRESULT hr = getFactory(L"Windows.Storage.StorageFile", kIidStorageFileStatics, statics); FAILED(hr))
        return code(hr);
    // The length is passed along, so a NUL inside the path does not end the string here.
    HString text(path.data(), path.size());
    if (FAILED(text.made))
        return code(text.made);
    Ref<IAsyncOperation<IStorageFile*>> operation;
    if (const HRESULT hr = statics->GetFileFromPathAsync(text.h, operation.put()); FAILED(hr))
        return code(hr);
    if (const HRESULT hr = await<IAsyncOperationCompletedHandler<IStorageFile*>>(operation.p,
                                                                              kIidStorageFileCompletedHandler);
        FAILED(hr))
        return code(hr);
    Ref<IStorageFile> found;
    if (const HRESULT hr = operation->GetResults(found.put()); FAILED(hr))
        return code(hr);
    file.native = std::make_shared<NativeObject>(found.detach());
    return Ok;
}

HResult loadFromFile(const StorageFile& file, const std::wstring& password, PdfDocument& document)
{
    document.reset();
    if (!file.native)
        return InvalidArg;
    Ref<IPdfDocumentStatics> statics;
    if (const HRESULT hr = getFactory(L"Windows.Data.Pdf.PdfDocument", kIidPdfDocumentStatics, statics); FAILED(hr))
        return code(hr);
    Ref<IAsyncOperation<IPdfDocument*>> operation;
    auto* storageFile = static_cast<IStorageFile*>(file.native->object);
    HRESULT started;
    if (password.empty()) {
        started = statics->LoadFromFileAsync(storageFile, operation.put());
    } else {
        // This string is deleted at the end of the block, while the load may still be running;
        // only the call that starts the load borrows it.
        HString text(password.data(), password.size());
        if (FAILED(text.made))
            return code(text.made);
        started = statics->LoadFromFileWithPasswordAsync(storageFile, text.h, operation.put());
    }
    if (FAILED(started))
        return code(started);
    if (const HRESULT hr = await<IAsyncOperationCompletedHandler<IPdfDocument*>>(operation.p,
                                                                              kIidPdfDocumentCompletedHandler);
        FAILED(hr))
        return code(hr);
    Ref<IPdfDocument> loaded;
    if (const HRESULT hr = operation->GetResults(loaded.put()); FAILED(hr))
        return code(hr);
    // Created only after every step has succeeded, so on failure the caller's handle stays null.
    document = std::make_shared<DocumentData>();
    document->document = loaded.detach();
    return Ok;
}

// A null handle and a failed query both give 0, just like a document without pages.
std::uint32_t pageCount(const PdfDocument& document)
{
    UINT32 count = 0;
    if (!document || FAILED(document->document->get_PageCount(&count)))
        return 0;
    return count;
}

HResult getPage(const PdfDocument& document, std::uint32_t index, PdfPage& page)
{
    page.reset();
    if (!document)
        return InvalidArg;
    // The index is not compared with the page count here; a refusal by GetPage is passed on as its
    // own code.
    Ref<IPdfPage> found;
    if (const HRESULT hr = document->document->GetPage(index, found.put()); FAILED(hr))
        return code(hr);
    page = std::make_shared<PageData>();
    page->document = document;
    page->page = found.detach();
    return Ok;
}

PageSize pageSize(const PdfPage& page)
{
    WinRtPdf::Size size{0, 0};
    if (!page || FAILED(page->page->get_Size(&size)))
        return PageSize();
    return PageSize{size.Width, size.Height};
}

HResult renderToStream(const PdfPage& page, InMemoryStream& stream, const PdfPageRenderOptions& options,
                       const CancelCheck& cancelled)
{
    stream = InMemoryStream();
    if (!page || options.bitmapEncoderId != BitmapEncoderId::Bmp)
        return InvalidArg;
    Ref<IBitmapEncoderStatics> encoders;
    if (const HRESULT hr = getFactory(L"Windows.Graphics.Imaging.BitmapEncoder", kIidBitmapEncoderStatics, encoders);
        FAILED(hr))
        return code(hr);
    GUID bmp{};
    if (const HRESULT hr = encoders->get_BmpEncoderId(&bmp); FAILED(hr))
        return code(hr);
    Ref<IPdfPageRenderOptions> renderOptions;
    if (const HRESULT hr = activateAs(L"Windows.Data.Pdf.PdfPageRenderOptions", kIidPdfPageRenderOptions, renderOptions);
        FAILED(hr))
        return code(hr);
    // The setters form a chain: the first failure skips the rest and its code is the one returned.
    HRESULT hr = renderOptions->put_BitmapEncoderId(bmp);
    if (SUCCEEDED(hr))
        hr = renderOptions->put_DestinationWidth(options.destinationWidth);
    if (SUCCEEDED(hr))
        hr = renderOptions->put_DestinationHeight(options.destinationHeight);
    if (FAILED(hr))
        return code(hr);
    Ref<IRandomAccessStream> target;
    if (FAILED(hr = activateAs(L"Windows.Storage.Streams.InMemoryRandomAccessStream", kIidRandomAccessStream, target)))
        return code(hr);
    // Asked once before drawing starts, so a request already given up costs no render.
    if (cancelled && cancelled())
        return Cancelled;
    Ref<IAsyncAction> action;
    if (FAILED(hr = page->page->RenderWithOptionsToStreamAsync(target.p, renderOptions.p, action.put())))
        return code(hr);
    if (FAILED(hr = await<IAsyncActionCompletedHandler>(action.p, kIidAsyncActionCompletedHandler, cancelled)))
        return code(hr);
    // The stream is handed over only after a complete render; on failure or cancellation target
    // releases it and the caller's stream stays empty. Header and pixels are not filled here, as
    // size and reads go through native.
    stream.native = std::make_shared<NativeObject>(target.detach());
    return Ok;
}

std::uint64_t streamSize(const InMemoryStream& stream)
{
    UINT64 size = 0;
    if (!stream.native || FAILED(static_cast<IRandomAccessStream*>(stream.native->object)->get_Size(&size)))
        return 0;
    return size;
}

// Each call opens its own input stream at position, so reads do not depend on earlier ones. The
// buffer at out must hold count bytes.
HResult readBytes(const InMemoryStream& stream, std::uint64_t position, std::uint32_t count, std::uint8_t* out)
{
    if (!stream.native)
        return Bounds;
    auto* source = static_cast<IRandomAccessStream*>(stream.native->object);
    Ref<IInputStream> input;
    if (const HRESULT hr = source->GetInputStreamAt(position, input.put()); FAILED(hr))
        return code(hr);
    Ref<IDataReaderFactory> readers;
    if (const HRESULT hr = getFactory(L"Windows.Storage.Streams.DataReader", kIidDataReaderFactory, readers); FAILED(hr))
        return code(hr);
    Ref<IDataReader> reader;
    if (const HRESULT hr = readers->CreateDataReader(input.p, reader.put()); FAILED(hr))
        return code(hr);
    // LoadAsync fills the reader's internal buffer and ReadBytes only copies from it, so the load
    // must finish first. With 100 bytes in the stream, asking for 20 from position 90 loads 10 and
    // ends in Bounds, with out untouched.
    Ref<IAsyncOperation<UINT32>> load;
    if (const HRESULT hr = reader->LoadAsync(count, load.put()); FAILED(hr))
        return code(hr);
    if (const HRESULT hr = await<IAsyncOperationCompletedHandler<UINT32>>(load.p, kIidUInt32CompletedHandler);
        FAILED(hr))
        return code(hr);
    UINT32 loaded = 0;
    if (const HRESULT hr = load->GetResults(&loaded); FAILED(hr))
        return code(hr);
    // Fewer bytes than asked means the stream ended early.
    if (loaded < count)
        return Bounds;
    return code(reader->ReadBytes(count, out));
}

} // namespace SysPdf

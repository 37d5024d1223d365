/*
 * Declares binary views of the Windows Runtime objects that open a PDF, render its pages into a
 * stream and read the resulting bytes back. A path becomes a storage file through
 * IStorageFileStatics, the file becomes a document through IPdfDocumentStatics, and a page of that
 * document renders into an IRandomAccessStream, whose input stream an IDataReader then reads. The
 * slow steps hand back an operation or action at once; the outcome is fetched with GetResults
 * after completion. Calls go through vtable slots, so the order of the methods in a struct is a
 * binary contract that the compiler cannot check. Activation holds the two entry points from which
 * factories and instances come.
 */
#pragma once
// The few Windows Runtime interfaces the exact renderer calls, declared here
// because Debian's mingw-w64 headers lack them. Each interface lists its
// methods in vtable order after IInspectable's six; the IIDs and orders come
// from the platform's metadata as published in:
//   - the Windows SDK's generated ABI headers windows.data.pdf.h,
//     windows.storage.h and windows.foundation.h (parameterized IIDs:
//     IAsyncOperation<PdfDocument*> and its completed handler,
//     IAsyncOperation<StorageFile*> and its handler, IAsyncOperation<UINT32>
//     and its handler, IAsyncAction and AsyncActionCompletedHandler);
//   - C++/WinRT 1.0.170224.5's projection headers winrt/internal/
//     Windows.Data.Pdf.1.h, Windows.Storage.1.h, Windows.Storage.Streams.1.h
//     and Windows.Graphics.Imaging.1.h (IPdfDocument, IPdfDocumentStatics,
//     IPdfPage, IPdfPageRenderOptions, IStorageFileStatics,
//     IRandomAccessStream, IDataReader, IDataReaderFactory,
//     IBitmapEncoderStatics);
//   - learn.microsoft.com, Windows.Data.Pdf namespace (member names and
//     meanings), e.g. https://learn.microsoft.com/uwp/api/windows.data.pdf.pdfdocument.loadfromfileasync
// Methods the renderer never calls are kept as placeholders so the slots line
// up; their argument types do not matter to the layout.

#include <windows.h>

#include <asyncinfo.h>
#include <inspectable.h>
#include <winstring.h>

namespace WinRtPdf {

// An IID and the struct it is used with must belong together: QueryInterface and factory lookups
// return an untyped pointer, so a mismatched pair compiles and then calls through the wrong
// vtable.
constexpr IID kIidInspectable = {0xaf86e2e0, 0xb12d, 0x4c6a, {0x9c, 0x5a, 0xd7, 0xaa, 0x65, 0x10, 0x1e, 0x90}};
// Status, error code and cancellation of an operation live on IAsyncInfo, not on the operation's
// own interface, so they are reached with a QueryInterface for this IID.
constexpr IID kIidAsyncInfo = {0x00000036, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// A marker without methods: an object that answers for it states that it can be called directly
// from any apartment, without a proxy.
constexpr IID kIidAgileObject = {0x94ea2b94, 0xe9cc, 0x49e0, {0xc0, 0xff, 0xee, 0x64, 0xca, 0x8f, 0x5b, 0x90}};
constexpr IID kIidStorageFileStatics = {0x5984c710, 0xdaf2, 0x43c8, {0x8b, 0xb4, 0xa4, 0xd3, 0xea, 0xcf, 0xd0, 0x3f}};
constexpr IID kIidPdfDocumentStatics = {0x433a0b5f, 0xc007, 0x4788, {0x90, 0xf2, 0x08, 0x14, 0x3d, 0x92, 0x25, 0x99}};
constexpr IID kIidPdfDocument = {0xac7ebedd, 0x80fa, 0x4089, {0x84, 0x6e, 0x81, 0xb7, 0x7f, 0xf5, 0xa8, 0x6c}};
constexpr IID kIidPdfPage = {0x9db4b0c8, 0x5320, 0x4cfc, {0xad, 0x76, 0x49, 0x3f, 0xda, 0xd0, 0xe5, 0x94}};
constexpr IID kIidPdfPageRenderOptions = {0x3c98056f, 0xb7cf, 0x4c29, {0x9a, 0x04, 0x52, 0xd9, 0x02, 0x67, 0xf4, 0x25}};
constexpr IID kIidBitmapEncoderStatics = {0xa74356a7, 0xa4e4, 0x4eb9, {0x8e, 0x40, 0x56, 0x4d, 0xe7, 0xe1, 0xcc, 0xb2}};
constexpr IID kIidRandomAccessStream = {0x905a0fe1, 0xbc53, 0x11df, {0x8c, 0x49, 0x00, 0x1e, 0x4f, 0xc6, 0x86, 0xda}};
constexpr IID kIidDataReaderFactory = {0xd7527847, 0x57da, 0x4e15, {0x91, 0x4c, 0x06, 0x80, 0x66, 0x99, 0xa0, 0x98}};
// A generic interface has a separate IID for each type argument, derived by hashing a type
// signature, which is why the third field of this and the next five starts with 5. A new result
// type needs its own pair of operation and handler IIDs.
constexpr IID kIidAsyncOperationStorageFile = {0x5e52f8ce, 0xaced, 0x5a42, {0x95, 0xb4, 0xf6, 0x74, 0xdd, 0x84, 0x88, 0x5e}};
constexpr IID kIidStorageFileCompletedHandler = {0xe521c894, 0x2c26, 0x5946, {0x9e, 0x61, 0x2b, 0x5e, 0x18, 0x8d, 0x01, 0xed}};
constexpr IID kIidAsyncOperationPdfDocument = {0xd6b166ec, 0x099a, 0x5ee2, {0xad, 0x2e, 0xf4, 0xc8, 0x86, 0x14, 0xaa, 0xbb}};
constexpr IID kIidPdfDocumentCompletedHandler = {0x8d4950b3, 0x629d, 0x5d7d, {0x84, 0xcc, 0x04, 0xc0, 0xdc, 0xf7, 0x94, 0x2b}};
constexpr IID kIidAsyncOperationUInt32 = {0xef60385f, 0xbe78, 0x584b, {0xaa, 0xef, 0x78, 0x29, 0xad, 0xa2, 0xb0, 0xde}};
constexpr IID kIidUInt32CompletedHandler = {0x9343b6e7, 0xe3d2, 0x5e4a, {0xab, 0x2d, 0x2b, 0xce, 0x49, 0x19, 0xa6, 0xa4}};
constexpr IID kIidAsyncAction = {0x5a648006, 0x843a, 0x4da9, {0x86, 0x5b, 0x9d, 0x26, 0xe5, 0xdf, 0xad, 0x7b}};
constexpr IID kIidAsyncActionCompletedHandler = {0xa4ed5c81, 0x76c9, 0x40bd, {0x8b, 0xe6, 0xb1, 0xd9, 0x0f, 0xb2, 0x0a, 0xe7}};

// Windows.Foundation.Size: two single-precision floats.
struct Size {
    // IPdfPage::get_Size writes the structure through a raw pointer, so it must stay exactly these
    // two floats in this order, 8 bytes in all.
    float Width;
    float Height;
};

using Placeholder = void*;

// IAsyncOperation<T> for T a runtime class (the result is its default
// interface) or UINT32; its completed handler has the same shape for every T.
template <typename Result>
struct IAsyncOperation;

// Delegates derive from IUnknown, not IInspectable, so Invoke sits in slot 3, right after Release.
// With IInspectable as the base it would move to slot 6 and the system would call the wrong
// method.
template <typename Result>
struct IAsyncOperationCompletedHandler : IUnknown {
    // The system makes this call, possibly on another thread than the one that started the
    // operation. The status separates success from error and cancellation, so check it before
    // taking the results.
    virtual HRESULT STDMETHODCALLTYPE Invoke(IAsyncOperation<Result>* operation, AsyncStatus status) = 0;
};

// Declared ahead of the handler and defined after it because each names the other.
template <typename Result>
struct IAsyncOperation : IInspectable {
    // Can be set once per operation. A handler set after the operation has finished is still
    // invoked, so there is no race between starting the work and attaching the handler.
    virtual HRESULT STDMETHODCALLTYPE put_Completed(IAsyncOperationCompletedHandler<Result>* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Completed(IAsyncOperationCompletedHandler<Result>** handler) = 0;
    // Valid once the operation has completed; an earlier call fails. For an interface result,
    // Result is itself a pointer, so the caller receives a reference that it must release; for
    // UINT32 it is a plain number.
    virtual HRESULT STDMETHODCALLTYPE GetResults(Result* results) = 0;
};

// Declared early for the same cycle as above: handler and action refer to each other.
struct IAsyncAction;
struct IAsyncActionCompletedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(IAsyncAction* action, AsyncStatus status) = 0;
};

// The counterpart of IAsyncOperation for work without a value, such as rendering a page. It is not
// generic, so one fixed IID serves every use.
struct IAsyncAction : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE put_Completed(IAsyncActionCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Completed(IAsyncActionCompletedHandler** handler) = 0;
    // With no output argument, the returned HRESULT is the only result, and it carries the failure
    // of the work itself.
    virtual HRESULT STDMETHODCALLTYPE GetResults() = 0;
};

// Windows.Storage.IStorageFile: only passed along, never called.
struct IStorageFile : IInspectable {};

// Only the first static method is declared. Methods after the last one called can be left out,
// since they do not shift the slots before them; one in the middle cannot.
struct IStorageFileStatics : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE GetFileFromPathAsync(HSTRING path, IAsyncOperation<IStorageFile*>** operation) = 0;
};

// Handed from GetInputStreamAt to CreateDataReader without a call of its own, so no slots past the
// base are declared.
struct IInputStream : IInspectable {};

struct IRandomAccessStream : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Size(UINT64* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Size(UINT64 value) = 0;
    // The position is a byte offset from the start of the stream, so 0 reads back everything,
    // wherever writing stopped.
    virtual HRESULT STDMETHODCALLTYPE GetInputStreamAt(UINT64 position, IInputStream** stream) = 0;
};

// Reading takes two steps: LoadAsync pulls bytes from the stream into the reader's buffer, and
// ReadBytes then copies them out of it. Their order here follows the vtable, not the order of use.
struct IDataReader : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_UnconsumedBufferLength(UINT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_UnicodeEncoding(Placeholder) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_UnicodeEncoding(INT32) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ByteOrder(Placeholder) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ByteOrder(INT32) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_InputStreamOptions(Placeholder) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_InputStreamOptions(UINT32) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReadByte(BYTE* value) = 0;
    // Fails when length exceeds the bytes loaded and not yet read. The caller supplies a buffer of
    // at least length bytes.
    virtual HRESULT STDMETHODCALLTYPE ReadBytes(UINT32 length, BYTE* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReadBuffer(Placeholder, Placeholder) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReadBoolean(Placeholder) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReadGuid(Placeholder) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReadInt16(Placeholder) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReadInt32(Placeholder) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReadInt64(Placeholder) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReadUInt16(Placeholder) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReadUInt32(Placeholder) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReadUInt64(Placeholder) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReadSingle(Placeholder) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReadDouble(Placeholder) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReadString(UINT32, Placeholder) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReadDateTime(Placeholder) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReadTimeSpan(Placeholder) = 0;
    // The operation's result is the number of bytes really loaded, which can be below count when
    // the stream ends early. The count is 32 bits wide, while get_Size reports 64.
    virtual HRESULT STDMETHODCALLTYPE LoadAsync(UINT32 count, IAsyncOperation<UINT32>** operation) = 0;
};

struct IDataReaderFactory : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateDataReader(IInputStream* stream, IDataReader** reader) = 0;
};

struct IPdfPageRenderOptions : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_SourceRect(Placeholder) = 0;
    // Holds the slot only; a call would first need the platform's real argument type.
    virtual HRESULT STDMETHODCALLTYPE put_SourceRect(float, float, float, float) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DestinationWidth(UINT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DestinationWidth(UINT32 value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DestinationHeight(UINT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DestinationHeight(UINT32 value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BackgroundColor(Placeholder) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_BackgroundColor(UINT32) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsIgnoringHighContrast(Placeholder) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsIgnoringHighContrast(BOOLEAN) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BitmapEncoderId(GUID* value) = 0;
    // Takes an encoder's GUID, such as the one from IBitmapEncoderStatics::get_BmpEncoderId, and
    // so chooses the image format written to the stream.
    virtual HRESULT STDMETHODCALLTYPE put_BitmapEncoderId(GUID value) = 0;
};

struct IPdfPage : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE RenderToStreamAsync(IRandomAccessStream* stream, IAsyncAction** action) = 0;
    // The overloads of a runtime method occupy separate slots, so they carry distinct names here.
    virtual HRESULT STDMETHODCALLTYPE RenderWithOptionsToStreamAsync(IRandomAccessStream* stream,
                                                                      IPdfPageRenderOptions* options,
                                                                      IAsyncAction** action) = 0;
    virtual HRESULT STDMETHODCALLTYPE PreparePageAsync(IAsyncAction** action) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Index(UINT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Size(Size* value) = 0;
};

struct IPdfDocument : IInspectable {
    // The index counts from 0 and must be below get_PageCount. The caller owns the returned page
    // reference.
    virtual HRESULT STDMETHODCALLTYPE GetPage(UINT32 index, IPdfPage** page) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PageCount(UINT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsPasswordProtected(BOOLEAN* value) = 0;
};

struct IPdfDocumentStatics : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE LoadFromFileAsync(IStorageFile* file,
                                                        IAsyncOperation<IPdfDocument*>** operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE LoadFromFileWithPasswordAsync(IStorageFile* file, HSTRING password,
                                                                    IAsyncOperation<IPdfDocument*>** operation) = 0;
};

struct IBitmapEncoderStatics : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_BmpEncoderId(GUID* value) = 0;
};

// How runtime classes are reached: RoGetActivationFactory and
// RoActivateInstance, or, in tests, an in-process stand-in.
struct Activation {
    // Returns the interface named by iid on the class's factory, which is where static methods
    // such as LoadFromFileAsync are found.
    HRESULT (*getFactory)(HSTRING classId, REFIID iid, void** factory);
    // Returns a new instance as plain IInspectable, so the caller still has to query it for the
    // interface it wants to use.
    HRESULT (*activate)(HSTRING classId, IInspectable** instance);
};

// Replaces the system's activation (nullptr restores it). For tests only:
// not safe while a render runs.
void setActivation(const Activation* activation);

} // namespace WinRtPdf

// GDI+ class wrappers (namespace Gdiplus): images and bitmaps with GIF frames, graphics on an HDC or an
// image, brushes, pens, paths, clip regions, fonts and string formats. Drawn with cairo, decoded with
// gdk-pixbuf, text laid out with pango.
//
// Differs from GDI+:
// - Bitmaps keep premultiplied pixels; reading or writing straight ARGB (GetPixel, LockBits with
//   PixelFormat32bppARGB) converts, so a pixel with alpha below 255 may move by one step on a round trip.
// - Pixel centres are always at half-pixel offsets (as PixelOffsetModeHalf): nearest-neighbour
//   stretching is exact whatever the pixel offset mode says.
// - WrapModeTileFlipXY mirrors the whole image around its edges (reflection); other wrap modes of
//   ImageAttributes clamp to the edge.
// - Clips combine only by Replace and Intersect; other modes report NotImplemented.
// - Text metrics come from pango and fontconfig, so measured sizes differ from Windows.
// - Only 32-bit pixel formats exist; images decode to PixelFormat32bppARGB.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/guid.h"
#include "platform/com/objidl.h"
#include "platform/ui/wingdi.h"

// Declares drawing, image and text classes on top of cairo, whose handles are only
// forward-declared so that users of these classes need no cairo headers. A Graphics holds the
// target (an HDC or an Image) with the transform, clip and drawing modes; brushes, pens, paths,
// fonts and string formats are passed to each call as arguments. At drawing time a brush supplies
// a cairo pattern and a path replays its recorded steps onto the cairo context. Since a
// constructor cannot return a Status, a failed one is found by asking GetLastStatus before the
// object is used.
typedef struct _cairo cairo_t;
typedef struct _cairo_pattern cairo_pattern_t;

namespace Gdiplus {

typedef float REAL;
typedef DWORD ARGB;
typedef INT PixelFormat;
typedef ULONG PROPID;

// Ok is zero, so a Status used as a condition is true on failure, the reverse of a BOOL.
enum Status {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
    FontStyleNotFound = 15,
    NotTrueTypeFont = 16,
    UnsupportedGdiplusVersion = 17,
    GdiplusNotInitialized = 18,
    PropertyNotFound = 19,
    PropertyNotSupported = 20
};

// The second-lowest byte holds the bits per pixel: 0x18 is 24 in the first format, 0x20 is 32 in
// the others. These are macros, so the namespace does not scope them.
#define PixelFormat24bppRGB 0x00021808
#define PixelFormat32bppRGB 0x00022009
#define PixelFormat32bppARGB 0x0026200A
#define PixelFormat32bppPARGB 0x000E200B

#define PropertyTagFrameDelay 0x5100
#define PropertyTagLoopCount 0x5101
#define PropertyTagTypeByte 1
#define PropertyTagTypeShort 3
#define PropertyTagTypeLong 4

// Each mode is a bit of its own, so they combine: read and write together are 1 | 2 = 3. LockBits
// takes them as a UINT, which lets a combination pass without a cast.
enum ImageLockMode { ImageLockModeRead = 1, ImageLockModeWrite = 2, ImageLockModeUserInputBuf = 4 };
enum WrapMode { WrapModeTile, WrapModeTileFlipX, WrapModeTileFlipY, WrapModeTileFlipXY, WrapModeClamp };
enum InterpolationMode {
    InterpolationModeInvalid = -1,
    InterpolationModeDefault = 0,
    InterpolationModeLowQuality = 1,
    InterpolationModeHighQuality = 2,
    InterpolationModeBilinear = 3,
    InterpolationModeBicubic = 4,
    InterpolationModeNearestNeighbor = 5,
    InterpolationModeHighQualityBilinear = 6,
    InterpolationModeHighQualityBicubic = 7
};
enum SmoothingMode {
    SmoothingModeInvalid = -1,
    SmoothingModeDefault = 0,
    SmoothingModeHighSpeed = 1,
    SmoothingModeHighQuality = 2,
    SmoothingModeNone = 3,
    SmoothingModeAntiAlias = 4
};
enum PixelOffsetMode {
    PixelOffsetModeInvalid = -1,
    PixelOffsetModeDefault = 0,
    PixelOffsetModeHighSpeed = 1,
    PixelOffsetModeHighQuality = 2,
    PixelOffsetModeNone = 3,
    PixelOffsetModeHalf = 4
};
enum CompositingMode { CompositingModeSourceOver = 0, CompositingModeSourceCopy = 1 };
enum CompositingQuality {
    CompositingQualityInvalid = -1,
    CompositingQualityDefault = 0,
    CompositingQualityHighSpeed = 1,
    CompositingQualityHighQuality = 2,
    CompositingQualityGammaCorrected = 3,
    CompositingQualityAssumeLinear = 4
};
enum TextRenderingHint {
    TextRenderingHintSystemDefault = 0,
    TextRenderingHintSingleBitPerPixelGridFit = 1,
    TextRenderingHintSingleBitPerPixel = 2,
    TextRenderingHintAntiAliasGridFit = 3,
    TextRenderingHintAntiAlias = 4,
    TextRenderingHintClearTypeGridFit = 5
};
enum Unit { UnitWorld, UnitDisplay, UnitPixel, UnitPoint, UnitInch, UnitDocument, UnitMillimeter };
// Bits rather than a plain list: bold with italic is 1 | 2 = 3, the same as FontStyleBoldItalic,
// and bold with underline is 5, which has no name here. Font therefore takes its style as an INT.
enum FontStyle {
    FontStyleRegular = 0,
    FontStyleBold = 1,
    FontStyleItalic = 2,
    FontStyleBoldItalic = 3,
    FontStyleUnderline = 4,
    FontStyleStrikeout = 8
};
enum StringAlignment { StringAlignmentNear = 0, StringAlignmentCenter = 1, StringAlignmentFar = 2 };
enum StringTrimming {
    StringTrimmingNone = 0,
    StringTrimmingCharacter = 1,
    StringTrimmingWord = 2,
    StringTrimmingEllipsisCharacter = 3,
    StringTrimmingEllipsisWord = 4,
    StringTrimmingEllipsisPath = 5
};
// Single bits to be combined, for example no wrapping and no clipping as 0x1000 | 0x4000 = 0x5000.
enum StringFormatFlags {
    StringFormatFlagsDirectionRightToLeft = 0x0001,
    StringFormatFlagsDirectionVertical = 0x0002,
    StringFormatFlagsNoFitBlackBox = 0x0004,
    StringFormatFlagsDisplayFormatControl = 0x0020,
    StringFormatFlagsNoFontFallback = 0x0400,
    StringFormatFlagsMeasureTrailingSpaces = 0x0800,
    StringFormatFlagsNoWrap = 0x1000,
    StringFormatFlagsLineLimit = 0x2000,
    StringFormatFlagsNoClip = 0x4000
};
enum HotkeyPrefix { HotkeyPrefixNone = 0, HotkeyPrefixShow = 1, HotkeyPrefixHide = 2 };
enum DashStyle {
    DashStyleSolid,
    DashStyleDash,
    DashStyleDot,
    DashStyleDashDot,
    DashStyleDashDotDot,
    DashStyleCustom
};
enum CombineMode {
    CombineModeReplace,
    CombineModeIntersect,
    CombineModeUnion,
    CombineModeXor,
    CombineModeExclude,
    CombineModeComplement
};
// Eight operations under sixteen names. The low two bits count the clockwise quarter turns and the
// bit of value 4 adds a horizontal flip after them.
enum RotateFlipType {
    RotateNoneFlipNone = 0,
    Rotate90FlipNone = 1,
    Rotate180FlipNone = 2,
    Rotate270FlipNone = 3,
    RotateNoneFlipX = 4,
    Rotate90FlipX = 5,
    Rotate180FlipX = 6,
    Rotate270FlipX = 7,
    // From here on the names are aliases, as a vertical flip equals a half turn with a horizontal
    // flip: Rotate90FlipY is Rotate270FlipX, which is 7. A switch that lists both names of one
    // value does not compile.
    RotateNoneFlipY = Rotate180FlipX,
    Rotate90FlipY = Rotate270FlipX,
    Rotate180FlipY = RotateNoneFlipX,
    Rotate270FlipY = Rotate90FlipX,
    RotateNoneFlipXY = Rotate180FlipNone,
    Rotate90FlipXY = Rotate270FlipNone,
    Rotate180FlipXY = RotateNoneFlipNone,
    Rotate270FlipXY = Rotate90FlipNone
};
enum LinearGradientMode {
    LinearGradientModeHorizontal,
    LinearGradientModeVertical,
    LinearGradientModeForwardDiagonal,
    LinearGradientModeBackwardDiagonal
};
enum ColorMatrixFlags {
    ColorMatrixFlagsDefault = 0,
    ColorMatrixFlagsSkipGrays = 1,
    ColorMatrixFlagsAltGray = 2
};
enum ColorAdjustType {
    ColorAdjustTypeDefault,
    ColorAdjustTypeBitmap,
    ColorAdjustTypeBrush,
    ColorAdjustTypePen
};
// As in GDI+, Prepend makes the new step act on coordinates before the transform already set,
// Append after it. With a scale of 2 set, a translation by 10 takes x = 1 to (1 + 10) * 2 = 22
// when prepended and to 1 * 2 + 10 = 12 when appended.
enum MatrixOrder { MatrixOrderPrepend = 0, MatrixOrderAppend = 1 };
// Alternate is the even-odd rule and Winding the nonzero one. A point inside two outlines that run
// the same way is left empty by Alternate (two crossings) and filled by Winding (a count of two).
enum FillMode { FillModeAlternate, FillModeWinding };
enum ImageType { ImageTypeUnknown, ImageTypeBitmap, ImageTypeMetafile };

VIREOLA_GUID_CONST(FrameDimensionTime, "6aedbd6d-3fb5-418a-83a6-7f45229dc872");
VIREOLA_GUID_CONST(FrameDimensionPage, "7462dc86-6180-4c7e-8e3f-ee7333a7a483");

// Setters of plain fields all answer Ok.
template <class T>
inline Status AssignField(T& field, T value) {
    // Both arguments deduce T, so the value must already have the field's exact type; an int given
    // for a REAL field does not compile. The setters meet this through their own parameter types.
    field = value;
    return Ok;
}

struct GdiplusStartupInput {
    UINT32 GdiplusVersion = 1;
    void* DebugEventCallback = nullptr;
    BOOL SuppressBackgroundThread = FALSE;
    BOOL SuppressExternalCodecs = FALSE;
};
struct GdiplusStartupOutput {
    void* NotificationHook = nullptr;
    void* NotificationUnhook = nullptr;
};
// Counts; the library needs no global set-up. A null token or input is InvalidParameter.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
void GdiplusShutdown(ULONG_PTR token);

// A colour packed in one 32-bit word as 0xAARRGGBB, with alpha in the top byte.
class Color {
public:
    enum : ARGB { AlphaShift = 24, RedShift = 16, GreenShift = 8, BlueShift = 0 };
    // Transparent is white with alpha 0, not an all-zero word, so comparing a value with 0 does
    // not detect it; check the alpha instead.
    enum : ARGB { Black = 0xFF000000, White = 0xFFFFFFFF, Transparent = 0x00FFFFFF };
    Color() : argb_(Black) {}
    Color(BYTE r, BYTE g, BYTE b) : argb_(MakeARGB(255, r, g, b)) {}
    Color(BYTE a, BYTE r, BYTE g, BYTE b) : argb_(MakeARGB(a, r, g, b)) {}
    // Not explicit, so a plain integer converts silently and is read as ARGB: 0x00FF0000 is red
    // with alpha 0, not opaque red.
    Color(ARGB argb) : argb_(argb) {}
    // The cast keeps only the lowest byte after the shift. For 0x80FF4020, shifting by 16 leaves
    // 0x80FF and GetR answers 0xFF.
    BYTE GetA() const { return static_cast<BYTE>(argb_ >> 24); }
    BYTE GetR() const { return static_cast<BYTE>(argb_ >> 16); }
    BYTE GetG() const { return static_cast<BYTE>(argb_ >> 8); }
    BYTE GetB() const { return static_cast<BYTE>(argb_); }
    BYTE GetAlpha() const { return GetA(); }
    ARGB GetValue() const { return argb_; }
    void SetValue(ARGB argb) { argb_ = argb; }
    // A COLORREF has red in its lowest byte and no alpha, so the channels are taken apart and put
    // together again rather than copied, and the result is opaque: 0x000000FF becomes 0xFFFF0000.
    void SetFromCOLORREF(COLORREF c) { argb_ = MakeARGB(255, GetRValue(c), GetGValue(c), GetBValue(c)); }
    // Alpha is dropped, so a half-transparent colour that goes through a COLORREF and back comes
    // out opaque.
    COLORREF ToCOLORREF() const { return RGB(GetR(), GetG(), GetB()); }
    static ARGB MakeARGB(BYTE a, BYTE r, BYTE g, BYTE b) {
        // Each byte is widened to the unsigned ARGB before it is shifted. Left alone it would be
        // promoted to a signed int, where an alpha of 128 or more shifted by 24 reaches the sign
        // bit. MakeARGB(255, 1, 2, 3) gives 0xFF010203.
        return (static_cast<ARGB>(a) << 24) | (static_cast<ARGB>(r) << 16) | (static_cast<ARGB>(g) << 8) | b;
    }

private:
    ARGB argb_;
};

struct Point {
    INT X = 0, Y = 0;
    Point() = default;
    Point(INT x, INT y) : X(x), Y(y) {}
};
struct PointF {
    REAL X = 0, Y = 0;
    PointF() = default;
    PointF(REAL x, REAL y) : X(x), Y(y) {}
};
struct Size {
    INT Width = 0, Height = 0;
    Size() = default;
    Size(INT w, INT h) : Width(w), Height(h) {}
};
struct SizeF {
    REAL Width = 0, Height = 0;
    SizeF() = default;
    SizeF(REAL w, REAL h) : Width(w), Height(h) {}
};
// Holds a corner and a size, unlike a Windows RECT, which holds two corners; copying the fields of
// one straight into the other gives a wrong rectangle.
struct Rect {
    INT X = 0, Y = 0, Width = 0, Height = 0;
    Rect() = default;
    Rect(INT x, INT y, INT w, INT h) : X(x), Y(y), Width(w), Height(h) {}
    INT GetLeft() const { return X; }
    INT GetTop() const { return Y; }
    // The right and bottom edges are exclusive: X = 10 and Width = 5 give 15, while the last
    // column inside is 14.
    INT GetRight() const { return X + Width; }
    INT GetBottom() const { return Y + Height; }
    // A negative size counts as empty too; nothing here swaps the edges to make it positive.
    BOOL IsEmptyArea() const { return Width <= 0 || Height <= 0; }
    // Half-open on both axes, so rectangles that touch never both contain the same point, and one
    // with a zero or negative size contains none.
    BOOL Contains(INT x, INT y) const { return x >= X && x < X + Width && y >= Y && y < Y + Height; }
};
struct RectF {
    REAL X = 0, Y = 0, Width = 0, Height = 0;
    RectF() = default;
    RectF(REAL x, REAL y, REAL w, REAL h) : X(x), Y(y), Width(w), Height(h) {}
    REAL GetLeft() const { return X; }
    REAL GetTop() const { return Y; }
    REAL GetRight() const { return X + Width; }
    REAL GetBottom() const { return Y + Height; }
    BOOL IsEmptyArea() const { return Width <= 0 || Height <= 0; }
};

// Filled in by LockBits and handed back to UnlockBits. The fields have no initial values, so a
// local one holds garbage until it is locked or assigned.
struct BitmapData {
    UINT Width;
    UINT Height;
    // Bytes from one row to the next, which can be more than Width times the pixel size: step rows
    // by Stride, not by Width. It is signed because GDI+ allows rows stored bottom-up.
    INT Stride;
    // Qualified because the field has the same name as its type; unqualified, the name would
    // change its meaning inside the struct.
    Gdiplus::PixelFormat PixelFormat;
    void* Scan0;
    UINT_PTR Reserved;
};

struct PropertyItem {
    PROPID id;
    // As in GDI+, this counts bytes, not elements: four values of PropertyTagTypeLong make 16.
    ULONG length;
    WORD type;
    void* value;
};

// In GDI+ a colour is the row (R, G, B, A, 1) multiplied by this matrix, so the diagonal scales
// the channels and the last row adds to them: m[3][3] = 0.5 halves the alpha. A zeroed matrix is
// not the identity; the ones on the diagonal have to be set.
struct ColorMatrix {
    REAL m[5][5];
};

class Graphics;
class Image;

// Shared by images: one decoded frame of premultiplied B, G, R, A pixels.
struct ImageFrame;

// An image behind a hidden Data, so the decoder's types stay out of this header. It cannot be
// copied; Clone makes a second one. The virtual destructor allows a Bitmap to be deleted through
// an Image pointer.
class Image {
public:
    Image(IStream* stream, BOOL useEmbeddedColorManagement = FALSE);
    Image(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
    // Has to be defined where Data is complete, because the unique_ptr below needs the full type
    // to delete it. A defaulted body here would not compile for users of the header.
    virtual ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    static Image* FromStream(IStream* stream, BOOL useEmbeddedColorManagement = FALSE);
    static Image* FromFile(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
    // Not in GDI+: a PNG is decoded when it is first drawn or its pixels are read, its size known
    // from its header before; other images are decoded at once. For many images of which few show,
    // such as a skin's; PNG data damaged behind a sound header makes an image without pixels.
    static Image* FromStreamDecodedOnUse(IStream* stream);
    Image* Clone() const;

    Status GetLastStatus() const;
    UINT GetWidth() const;
    UINT GetHeight() const;
    // The same answer for every image, whatever format its source or a Bitmap constructor named,
    // since Bitmap does not override it.
    PixelFormat GetPixelFormat() const { return PixelFormat32bppARGB; }
    ImageType GetType() const { return ImageTypeBitmap; }
    Status RotateFlip(RotateFlipType type);

    // The frame queries build on each other: the count sizes the array for GetFrameDimensionsList,
    // an id from that list goes to GetFrameCount, and an index below that count goes to
    // SelectActiveFrame.
    UINT GetFrameDimensionsCount() const;
    Status GetFrameDimensionsList(GUID* ids, UINT count) const;
    UINT GetFrameCount(const GUID* dimension) const;
    Status SelectActiveFrame(const GUID* dimension, UINT index);
    // Ask for this size first, allocate that many bytes, then pass both to GetPropertyItem. The
    // size of PropertyItem alone leaves no room for the data its value points to.
    UINT GetPropertyItemSize(PROPID id) const;
    Status GetPropertyItem(PROPID id, UINT size, PropertyItem* buffer) const;

protected:
    // For derived classes and the static factories, which start from an image without a source.
    Image();
    friend class Graphics;
    friend class TextureBrush;
    struct Data;
    std::unique_ptr<Data> d_;
    // Mutable so that const queries can record a failure as well.
    mutable Status lastStatus_ = Ok;
    // Stores failures only: a call that succeeds after one that failed leaves the earlier failure
    // in place. Returning the status lets a method end with a single return SetStatus(...).
    Status SetStatus(Status s) const {
        if (s != Ok)
            lastStatus_ = s;
        return s;
    }
};

// Adds pixel access but no fields of its own; its whole state lives in the base class.
class Bitmap : public Image {
public:
    Bitmap(INT width, INT height, PixelFormat format = PixelFormat32bppARGB);
    Bitmap(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0);
    Bitmap(IStream* stream, BOOL useEmbeddedColorManagement = FALSE);
    Bitmap(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
    // Hides the base class function of the same name in order to return a Bitmap. FromFile has no
    // such counterpart, so Bitmap::FromFile still returns an Image pointer.
    static Bitmap* FromStream(IStream* stream, BOOL useEmbeddedColorManagement = FALSE);
    static Bitmap* FromHBITMAP(HBITMAP bitmap, HPALETTE palette);
    // An ARGB bitmap with the icon's pixels and transparency; a failed bitmap for an invalid icon.
    static Bitmap* FromHICON(HICON icon);

    Status GetPixel(INT x, INT y, Color* color) const;
    Status SetPixel(INT x, INT y, const Color& color);
    // Pair each successful call with UnlockBits on the same BitmapData, and do not use Scan0 after
    // that. Written pixels may sit in a converted copy, in which case they reach the bitmap only
    // on unlocking.
    Status LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* data);
    Status UnlockBits(BitmapData* data);
    Status GetHBITMAP(const Color& background, HBITMAP* out);
};

// A plain set of options for DrawImage. Graphics reads the fields directly as a friend, and
// setting them changes nothing until the object is passed to a draw call.
class ImageAttributes {
public:
    ImageAttributes() = default;
    Status SetWrapMode(WrapMode wrap, const Color& color = Color(), BOOL clamp = FALSE) {
        wrap_ = wrap;
        border_ = color;
        return Ok;
    }
    // Copies the matrix, so the caller's may go away afterwards. A null pointer is refused and
    // leaves an earlier matrix in force. One matrix is kept, whichever adjust type is named.
    Status SetColorMatrix(const ColorMatrix* matrix, ColorMatrixFlags = ColorMatrixFlagsDefault,
                          ColorAdjustType = ColorAdjustTypeDefault) {
        if (!matrix)
            return InvalidParameter;
        matrix_ = *matrix;
        hasMatrix_ = true;
        return Ok;
    }
    Status ClearColorMatrix(ColorAdjustType = ColorAdjustTypeDefault) {
        // The old values stay in matrix_; the flag alone decides whether they count.
        hasMatrix_ = false;
        return Ok;
    }
    Status Reset(ColorAdjustType = ColorAdjustTypeDefault) {
        *this = ImageAttributes();
        return Ok;
    }
    Status GetLastStatus() const { return Ok; }

private:
    friend class Graphics;
    // Clamps by default, while the brushes below tile by default.
    WrapMode wrap_ = WrapModeClamp;
    Color border_;
    bool hasMatrix_ = false;
    // Starts as all zeros, which would wipe out every channel if applied, so check hasMatrix_
    // before using it.
    ColorMatrix matrix_{};
};

// The base for whatever can fill or stroke. MakePattern is the one drawing hook, open to Graphics
// as a friend; Clone lets a Pen keep a brush without knowing its concrete type.
class Brush {
public:
    virtual ~Brush() = default;
    virtual Brush* Clone() const = 0;
    Status GetLastStatus() const { return lastStatus_; }

protected:
    friend class Graphics;
    friend class Pen;
    // A new cairo source for this brush (the caller releases it).
    virtual cairo_pattern_t* MakePattern() const = 0;
    // Mutable so that MakePattern, which is const, can record a failure.
    mutable Status lastStatus_ = Ok;
};

class SolidBrush : public Brush {
public:
    explicit SolidBrush(const Color& color) : color_(color) {}
    // Builds the copy from the colour alone, so its status starts at Ok. The gradient brush's
    // Clone uses the copy constructor and carries the status over.
    Brush* Clone() const override { return new SolidBrush(color_); }
    Status GetColor(Color* c) const {
        if (!c)
            return InvalidParameter;
        *c = color_;
        return Ok;
    }
    Status SetColor(const Color& c) {
        color_ = c;
        return Ok;
    }

protected:
    cairo_pattern_t* MakePattern() const override;

private:
    Color color_;
};

class LinearGradientBrush : public Brush {
public:
    LinearGradientBrush(const Point& p1, const Point& p2, const Color& c1, const Color& c2);
    LinearGradientBrush(const PointF& p1, const PointF& p2, const Color& c1, const Color& c2);
    LinearGradientBrush(const Rect& rect, const Color& c1, const Color& c2, LinearGradientMode mode);
    LinearGradientBrush(const RectF& rect, const Color& c1, const Color& c2, LinearGradientMode mode);
    Brush* Clone() const override { return new LinearGradientBrush(*this); }
    // Colours at positions 0..1 (first 0, last 1), replacing the two end colours.
    Status SetInterpolationColors(const Color* colors, const REAL* positions, INT count);
    // Blend factors (0 = start colour, 1 = end colour) at positions 0..1.
    Status SetBlend(const REAL* factors, const REAL* positions, INT count);
    Status SetWrapMode(WrapMode wrap) { return AssignField(wrap_, wrap); }

protected:
    cairo_pattern_t* MakePattern() const override;

private:
    PointF p1_, p2_;
    // Pairs of a position along the line from p1_ to p2_, 0 to 1, and the colour there.
    std::vector<std::pair<REAL, Color>> stops_;
    WrapMode wrap_ = WrapModeTile;
};

class TextureBrush : public Brush {
public:
    explicit TextureBrush(Image* image, WrapMode wrap = WrapModeTile);
    TextureBrush(Image* image, WrapMode wrap, const Rect& source);
    ~TextureBrush() override;
    Brush* Clone() const override;
    // A brush keeps only an offset, with no scale or rotation. Translations give the same sum in
    // either order, so prepending and appending lead to the same place.
    Status TranslateTransform(REAL dx, REAL dy, MatrixOrder order = MatrixOrderPrepend);
    Status ResetTransform();
    Status SetWrapMode(WrapMode wrap) { return AssignField(wrap_, wrap); }

protected:
    cairo_pattern_t* MakePattern() const override;

private:
    // Shared ownership: the pixels stay alive for as long as the brush does, even when the Image
    // it was made from is deleted first.
    std::shared_ptr<ImageFrame> frame_;
    WrapMode wrap_;
    REAL dx_ = 0, dy_ = 0;
};

// Owns its brush outright. It cannot be copied, since the unique_ptr has a single owner.
class Pen {
public:
    explicit Pen(const Color& color, REAL width = 1.0f) : brush_(new SolidBrush(color)), width_(width) {}
    // Keeps a clone, so the caller may change or delete its own brush afterwards without affecting
    // the pen. A null brush leaves brush_ empty, which GetLastStatus reports as InvalidParameter.
    Pen(const Brush* brush, REAL width = 1.0f) : brush_(brush ? brush->Clone() : nullptr), width_(width) {}
    Pen(const Pen&) = delete;
    Pen& operator=(const Pen&) = delete;
    Status SetWidth(REAL w) { return AssignField(width_, w); }
    REAL GetWidth() const { return width_; }
    // Replaces the whole brush, so a pen made from a gradient or texture turns solid; it also
    // makes a pen built from a null brush usable.
    Status SetColor(const Color& c) {
        brush_.reset(new SolidBrush(c));
        return Ok;
    }
    Status SetDashStyle(DashStyle s) { return AssignField(dash_, s); }
    DashStyle GetDashStyle() const { return dash_; }
    Status GetLastStatus() const { return brush_ ? Ok : InvalidParameter; }

private:
    friend class Graphics;
    std::unique_ptr<Brush> brush_;
    REAL width_;
    DashStyle dash_ = DashStyleSolid;
};

// Records an outline as a list of steps and plays it onto a cairo context only when needed.
// Holding no cairo object, it can be copied freely, and a Region can keep paths of its own.
class GraphicsPath {
public:
    explicit GraphicsPath(FillMode mode = FillModeAlternate) : fill_(mode) {}
    Status AddLine(REAL x1, REAL y1, REAL x2, REAL y2);
    Status AddLine(INT x1, INT y1, INT x2, INT y2) { return AddLine(REAL(x1), REAL(y1), REAL(x2), REAL(y2)); }
    Status AddRectangle(const RectF& rect);
    Status AddRectangle(const Rect& rect) {
        // Goes through REAL, which is a float and holds integers exactly only up to 16777216;
        // larger coordinates are rounded.
        return AddRectangle(RectF(rect.X, rect.Y, rect.Width, rect.Height));
    }
    Status AddEllipse(REAL x, REAL y, REAL w, REAL h);
    Status AddEllipse(INT x, INT y, INT w, INT h) { return AddEllipse(REAL(x), REAL(y), REAL(w), REAL(h)); }
    // As in GDI+, the box is that of the full ellipse, and the angles are degrees, clockwise from
    // the x axis: start 0 with sweep 90 is the lower right quarter.
    Status AddArc(REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep);
    Status AddPie(REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep);
    Status AddPie(INT x, INT y, INT w, INT h, REAL start, REAL sweep) {
        return AddPie(REAL(x), REAL(y), REAL(w), REAL(h), start, sweep);
    }
    Status AddBezier(const PointF& p1, const PointF& p2, const PointF& p3, const PointF& p4);
    Status StartFigure();
    Status CloseFigure();
    Status Reset();
    Status GetLastStatus() const { return Ok; }

    // One step of the outline: kind 0 move, 1 line, 2 curve (three points), 3 close.
    struct Op {
        int kind;
        // A curve has its two control points and then its end; its start is wherever the previous
        // step left off, which is why AddBezier takes four points but a step stores three.
        PointF p[3];
    };

private:
    friend class Graphics;
    friend class Region;
    void Replay(cairo_t* cr) const;
    void LineOrMove(REAL x, REAL y);
    std::vector<Op> ops_;
    // Whether there is a current figure to continue. In GDI+ a segment added to an open figure is
    // joined to its end by a line, while one added after StartFigure or CloseFigure begins apart.
    bool figureOpen_ = false;
    // Travels with the path and is fixed at construction: the class has no setter for it.
    FillMode fill_;
};

// A clip shape: everything (infinite), or the intersection of rectangles and paths.
class Region {
public:
    // No parts means no limit, so a default region covers everything.
    Region() = default;
    explicit Region(const RectF& rect);
    explicit Region(const Rect& rect) : Region(RectF(rect.X, rect.Y, rect.Width, rect.Height)) {}
    explicit Region(const GraphicsPath* path);
    Region* Clone() const { return new Region(*this); }
    Status MakeInfinite() {
        // An intersection of nothing excludes nothing, so an empty list is the infinite region. A
        // region that covers nothing therefore needs a part without area; clearing the list gives
        // the opposite.
        parts_.clear();
        return Ok;
    }
    Status Intersect(const RectF& rect);
    Status Intersect(const Region* other);
    BOOL IsInfinite(const Graphics*) const { return parts_.empty(); }
    Status GetLastStatus() const { return Ok; }

private:
    friend class Graphics;
    void Apply(cairo_t* cr) const;
    // As the parts are in device space, changing a graphics' transform later does not move a clip
    // that is already set.
    std::vector<GraphicsPath> parts_;  // in device space of the graphics that made them
};

// Only a name. IsAvailable and GetLastStatus test that it is not empty and do not look the font
// up, so a family that is not installed also passes.
class FontFamily {
public:
    FontFamily() = default;
    // A null name becomes an empty one, because constructing a string from a null pointer is
    // undefined behaviour; the family then answers FontFamilyNotFound.
    FontFamily(const WCHAR* name, void* collection = nullptr) : name_(name ? name : u"") {}
    Status GetFamilyName(WCHAR* name, LANGID = 0) const;
    BOOL IsAvailable() const { return !name_.empty(); }
    Status GetLastStatus() const { return name_.empty() ? FontFamilyNotFound : Ok; }
    static const FontFamily* GenericSansSerif();

private:
    friend class Font;
    std::u16string name_;
};

class Font {
public:
    Font(HDC dc, HFONT font);
    Font(HDC dc, const LOGFONTW* logfont);
    Font(const WCHAR* family, REAL emSize, INT style = FontStyleRegular, Unit unit = UnitPoint);
    Font(const FontFamily* family, REAL emSize, INT style = FontStyleRegular, Unit unit = UnitPoint);
    Font* Clone() const { return new Font(*this); }
    // In the font's own unit, so read it together with GetUnit: 12 means 12 points for a UnitPoint
    // font, which is 16 pixels at 96 dots per inch.
    REAL GetSize() const { return size_; }
    INT GetStyle() const { return style_; }
    Unit GetUnit() const { return unit_; }
    Status GetFamily(FontFamily* family) const;
    Status GetLogFontW(const Graphics* g, LOGFONTW* lf) const;
    BOOL IsAvailable() const { return status_ == Ok; }
    Status GetLastStatus() const { return status_; }

private:
    friend class Graphics;
    // The size that drawing works with, converted from size_ and unit_.
    REAL PixelSize() const;
    std::u16string family_;
    REAL size_ = 0;
    INT style_ = FontStyleRegular;
    Unit unit_ = UnitPoint;
    Status status_ = Ok;
};

class StringFormat {
public:
    explicit StringFormat(INT flags = 0, LANGID = 0) : flags_(flags) {}
    // Returned const, so its setters cannot be called. Clone it to get a changeable copy, which
    // the caller deletes.
    static const StringFormat* GenericDefault();
    static const StringFormat* GenericTypographic();
    StringFormat* Clone() const { return new StringFormat(*this); }
    Status SetAlignment(StringAlignment a) { return AssignField(align_, a); }
    StringAlignment GetAlignment() const { return align_; }
    Status SetLineAlignment(StringAlignment a) { return AssignField(lineAlign_, a); }
    StringAlignment GetLineAlignment() const { return lineAlign_; }
    // Replaces the whole set. To add one flag, pass GetFormatFlags() | flag, or the others are
    // lost.
    Status SetFormatFlags(INT flags) { return AssignField(flags_, flags); }
    INT GetFormatFlags() const { return flags_; }
    Status SetTrimming(StringTrimming t) { return AssignField(trimming_, t); }
    StringTrimming GetTrimming() const { return trimming_; }
    Status SetHotkeyPrefix(HotkeyPrefix p) { return AssignField(prefix_, p); }
    HotkeyPrefix GetHotkeyPrefix() const { return prefix_; }
    Status GetLastStatus() const { return Ok; }

private:
    friend class Graphics;
    INT flags_;
    StringAlignment align_ = StringAlignmentNear;
    StringAlignment lineAlign_ = StringAlignmentNear;
    StringTrimming trimming_ = StringTrimmingCharacter;
    HotkeyPrefix prefix_ = HotkeyPrefixNone;
};

// Draws on one target, fixed at construction. Setters only store state, and a drawing call applies
// the transform and clip as they stand at that moment. It holds plain pointers, so the HDC or
// Image has to outlive it.
class Graphics {
public:
    explicit Graphics(HDC dc);
    explicit Graphics(Image* image);
    ~Graphics();
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;
    // Never answers null, even for an unusable target; check GetLastStatus. The caller deletes the
    // result.
    static Graphics* FromHDC(HDC dc) { return new Graphics(dc); }
    static Graphics* FromImage(Image* image) { return new Graphics(image); }

    // Reading the status does not clear it.
    Status GetLastStatus() const { return lastStatus_; }
    Status Flush() { return Ok; }

    Status SetInterpolationMode(InterpolationMode m) { return AssignField(interpolation_, m); }
    InterpolationMode GetInterpolationMode() const { return interpolation_; }
    Status SetSmoothingMode(SmoothingMode m) { return AssignField(smoothing_, m); }
    SmoothingMode GetSmoothingMode() const { return smoothing_; }
    Status SetPixelOffsetMode(PixelOffsetMode m) { return AssignField(pixelOffset_, m); }
    PixelOffsetMode GetPixelOffsetMode() const { return pixelOffset_; }
    Status SetCompositingMode(CompositingMode m) { return AssignField(compositing_, m); }
    CompositingMode GetCompositingMode() const { return compositing_; }
    Status SetCompositingQuality(CompositingQuality q) { return AssignField(compositingQuality_, q); }
    CompositingQuality GetCompositingQuality() const { return compositingQuality_; }
    Status SetTextRenderingHint(TextRenderingHint h) { return AssignField(textHint_, h); }
    TextRenderingHint GetTextRenderingHint() const { return textHint_; }

    Status TranslateTransform(REAL dx, REAL dy, MatrixOrder order = MatrixOrderPrepend);
    Status ScaleTransform(REAL sx, REAL sy, MatrixOrder order = MatrixOrderPrepend);
    Status RotateTransform(REAL angle, MatrixOrder order = MatrixOrderPrepend);
    Status ResetTransform();

    // Replaces the clip unless told otherwise; use IntersectClip to narrow the one already set.
    Status SetClip(const Rect& rect, CombineMode mode = CombineModeReplace);
    Status SetClip(const RectF& rect, CombineMode mode = CombineModeReplace);
    Status SetClip(const GraphicsPath* path, CombineMode mode = CombineModeReplace);
    Status SetClip(const Region* region, CombineMode mode = CombineModeReplace);
    Status IntersectClip(const Rect& rect) { return SetClip(rect, CombineModeIntersect); }
    Status IntersectClip(const RectF& rect) { return SetClip(rect, CombineModeIntersect); }
    Status ResetClip();
    Status GetClip(Region* region) const;

    Status Clear(const Color& color);
    // The four numbers have to share one type. Mixing ints and floats, or passing doubles, fits
    // this overload and the REAL one equally well, and the call does not compile.
    Status FillRectangle(const Brush* brush, INT x, INT y, INT w, INT h);
    Status FillRectangle(const Brush* brush, REAL x, REAL y, REAL w, REAL h);
    Status FillRectangle(const Brush* brush, const Rect& r) {
        return FillRectangle(brush, r.X, r.Y, r.Width, r.Height);
    }
    Status FillRectangle(const Brush* brush, const RectF& r) {
        return FillRectangle(brush, r.X, r.Y, r.Width, r.Height);
    }
    Status FillEllipse(const Brush* brush, INT x, INT y, INT w, INT h);
    Status FillEllipse(const Brush* brush, REAL x, REAL y, REAL w, REAL h);
    Status FillPie(const Brush* brush, INT x, INT y, INT w, INT h, REAL start, REAL sweep);
    Status FillPath(const Brush* brush, const GraphicsPath* path);
    Status FillPolygon(const Brush* brush, const Point* points, INT count);
    Status DrawLine(const Pen* pen, INT x1, INT y1, INT x2, INT y2);
    Status DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2);
    Status DrawRectangle(const Pen* pen, INT x, INT y, INT w, INT h);
    Status DrawRectangle(const Pen* pen, REAL x, REAL y, REAL w, REAL h);
    Status DrawRectangle(const Pen* pen, const Rect& r) {
        return DrawRectangle(pen, r.X, r.Y, r.Width, r.Height);
    }
    Status DrawEllipse(const Pen* pen, INT x, INT y, INT w, INT h);
    Status DrawPath(const Pen* pen, const GraphicsPath* path);
    Status DrawBezier(const Pen* pen, const PointF& p1, const PointF& p2, const PointF& p3, const PointF& p4);

    Status DrawImage(Image* image, INT x, INT y);
    Status DrawImage(Image* image, REAL x, REAL y);
    Status DrawImage(Image* image, INT x, INT y, INT w, INT h);
    Status DrawImage(Image* image, REAL x, REAL y, REAL w, REAL h);
    Status DrawImage(Image* image, const Rect& dest) {
        return DrawImage(image, dest.X, dest.Y, dest.Width, dest.Height);
    }
    Status DrawImage(Image* image, const RectF& dest) {
        return DrawImage(image, dest.X, dest.Y, dest.Width, dest.Height);
    }
    Status DrawImage(Image* image, INT x, INT y, INT srcx, INT srcy, INT srcw, INT srch, Unit unit);
    // The destination comes first, then the part of the image to take from; where the two differ
    // in size, the image is stretched.
    Status DrawImage(Image* image, const Rect& dest, INT srcx, INT srcy, INT srcw, INT srch, Unit unit,
                     const ImageAttributes* attributes = nullptr, void* callback = nullptr,
                     void* data = nullptr);
    Status DrawImage(Image* image, const RectF& dest, REAL srcx, REAL srcy, REAL srcw, REAL srch, Unit unit,
                     const ImageAttributes* attributes = nullptr, void* callback = nullptr,
                     void* data = nullptr);

    // In GDI+ a length of -1 means that the text runs up to its terminating zero.
    Status DrawString(const WCHAR* text, INT length, const Font* font, const RectF& layout,
                      const StringFormat* format, const Brush* brush);
    Status DrawString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                      const Brush* brush);
    Status DrawString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                      const StringFormat* format, const Brush* brush);
    // A zero width or height in the layout box means unbounded in that direction.
    Status MeasureString(const WCHAR* text, INT length, const Font* font, const RectF& layout,
                         const StringFormat* format, RectF* bounds, INT* codepointsFitted = nullptr,
                         INT* linesFilled = nullptr) const;
    Status MeasureString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                         const StringFormat* format, RectF* bounds) const;
    Status MeasureString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                         RectF* bounds) const {
        return MeasureString(text, length, font, origin, nullptr, bounds);
    }

private:
    // Keeps whatever it is given, and returns it so that a method can fail in one statement. It is
    // const, with lastStatus_ mutable, so that MeasureString can use it too.
    Status Fail(Status s) const {
        lastStatus_ = s;
        return s;
    }
    // Runs draw on the target with the transform and clip applied; false when there is no target.
    bool Draw(const std::function<void(cairo_t*)>& draw) const;
    void ApplyState(cairo_t* cr) const;
    // The outline comes as a callback that lays a path on the cairo context, so different shapes
    // can share one handling of brush, state and errors. StrokeShape does the same for pens.
    Status FillShape(const Brush* brush, const std::function<void(cairo_t*)>& path);
    Status StrokeShape(const Pen* pen, const std::function<void(cairo_t*)>& path);
    Status AddClip(const GraphicsPath& path, CombineMode mode);

    // A graphics draws on either dc_ or image_. With both null it has no target, and Draw answers
    // false.
    HDC dc_ = nullptr;
    Image* image_ = nullptr;
    mutable Status lastStatus_ = Ok;
    InterpolationMode interpolation_ = InterpolationModeBilinear;
    // Edges are not smoothed until the caller asks for it, for example with
    // SmoothingModeAntiAlias.
    SmoothingMode smoothing_ = SmoothingModeNone;
    PixelOffsetMode pixelOffset_ = PixelOffsetModeNone;
    CompositingMode compositing_ = CompositingModeSourceOver;
    CompositingQuality compositingQuality_ = CompositingQualityDefault;
    TextRenderingHint textHint_ = TextRenderingHintSystemDefault;
    // A point maps to x' = xx * x + xy * y + x0 and y' = yx * x + yy * y + y0. With {2, 0, 0, 2,
    // 10, 0}, (3, 4) becomes (16, 8). The order is that of cairo_matrix_t, and the initial values
    // are the identity.
    double matrix_[6] = {1, 0, 0, 1, 0, 0};  // xx, yx, xy, yy, x0, y0
    // Starts without parts, so nothing is clipped at first.
    Region clip_;
};

}  // namespace Gdiplus

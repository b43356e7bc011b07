// Graphics, brushes, pens, paths, clip regions, fonts and strings, drawn with cairo and pango.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "platform/base/debug_channel.h"
#include "platform/base/utf.h"
#include "platform/gdiplus/image_data.h"
#include "platform/ui/ui_cairo.h"

namespace Gdiplus {

namespace {

// Color channels are bytes, 0 to 255, while cairo wants fractions from 0 to 1, so 51 becomes 0.2.
// The colour is passed unpremultiplied, with alpha as a separate factor, which is what
// cairo_set_source_rgba expects.
void SetSourceColor(cairo_t* cr, const Color& c) {
    cairo_set_source_rgba(cr, c.GetR() / 255.0, c.GetG() / 255.0, c.GetB() / 255.0, c.GetA() / 255.0);
}

// Maps a wrap mode to what cairo paints outside a pattern's own area. Modes without a case, clamp
// among them, repeat the edge colour (PAD). The two brushes test for clamp themselves before
// calling this, because a texture needs a different answer there.
cairo_extend_t ExtendFor(WrapMode w) {
    switch (w) {
        case WrapModeTile:
            return CAIRO_EXTEND_REPEAT;
        case WrapModeTileFlipX:
        case WrapModeTileFlipY:
        case WrapModeTileFlipXY:
            return CAIRO_EXTEND_REFLECT;
        default:
            return CAIRO_EXTEND_PAD;
    }
}

double DegToRad(REAL deg) {
    return deg * M_PI / 180.0;
}

}  // namespace

// ---- Brushes ----

cairo_pattern_t* SolidBrush::MakePattern() const {
    // The caller owns the returned pattern and must destroy it. FillShape, StrokeShape and
    // DrawString do so once the drawing call is done, and the other MakePattern methods follow the
    // same rule.
    return cairo_pattern_create_rgba(color_.GetR() / 255.0, color_.GetG() / 255.0, color_.GetB() / 255.0,
                                     color_.GetA() / 255.0);
}

// A plain gradient is a list of two stops, c1 at position 0 and c2 at position 1.
// SetInterpolationColors and SetBlend replace that list later, while the end points stay as they
// were constructed.
LinearGradientBrush::LinearGradientBrush(const PointF& p1, const PointF& p2, const Color& c1, const Color& c2)
    : p1_(p1), p2_(p2), stops_{{0.0f, c1}, {1.0f, c2}} {}

LinearGradientBrush::LinearGradientBrush(const Point& p1, const Point& p2, const Color& c1, const Color& c2)
    : LinearGradientBrush(PointF(p1.X, p1.Y), PointF(p2.X, p2.Y), c1, c2) {}

// Turns the rectangle and mode into a gradient line from p1_ to p2_. For a rectangle at (0, 0) of
// 10 by 20, horizontal runs to (10, 0), vertical to (0, 20) and forward diagonal to (10, 20).
LinearGradientBrush::LinearGradientBrush(const RectF& r, const Color& c1, const Color& c2,
                                         LinearGradientMode mode)
    : stops_{{0.0f, c1}, {1.0f, c2}} {
    p1_ = PointF(r.X, r.Y);
    switch (mode) {
        case LinearGradientModeHorizontal:
            p2_ = PointF(r.X + r.Width, r.Y);
            break;
        case LinearGradientModeVertical:
            p2_ = PointF(r.X, r.Y + r.Height);
            break;
        case LinearGradientModeForwardDiagonal:
            p2_ = PointF(r.X + r.Width, r.Y + r.Height);
            break;
        // The one mode that also moves the start: the line runs from the top right corner to the
        // bottom left, so c1 sits at the top right.
        case LinearGradientModeBackwardDiagonal:
            p1_ = PointF(r.X + r.Width, r.Y);
            p2_ = PointF(r.X, r.Y + r.Height);
            break;
    }
}

LinearGradientBrush::LinearGradientBrush(const Rect& r, const Color& c1, const Color& c2,
                                         LinearGradientMode mode)
    : LinearGradientBrush(RectF(r.X, r.Y, r.Width, r.Height), c1, c2, mode) {}

Status LinearGradientBrush::SetInterpolationColors(const Color* colors, const REAL* positions, INT count) {
    // The positions must begin at exactly 0 and end at exactly 1, with at least two entries. The
    // test comes before the list is cleared, so a rejected call leaves the earlier stops in place.
    if (!colors || !positions || count < 2 || positions[0] != 0.0f || positions[count - 1] != 1.0f) {
        return lastStatus_ = InvalidParameter;
    }
    stops_.clear();
    for (INT i = 0; i < count; ++i)
        stops_.emplace_back(positions[i], colors[i]);
    return Ok;
}

Status LinearGradientBrush::SetBlend(const REAL* factors, const REAL* positions, INT count) {
    if (!factors || !positions || count < 2 || stops_.size() < 2)
        return lastStatus_ = InvalidParameter;
    // The end colours are copied out before the list is cleared, as references into it would
    // dangle. Each factor then picks a mix of the two: 0 gives the first colour, 1 the last.
    Color a = stops_.front().second, b = stops_.back().second;
    stops_.clear();
    for (INT i = 0; i < count; ++i) {
        REAL f = std::clamp(factors[i], 0.0f, 1.0f);
        // The bytes are promoted to int before the subtraction, so a falling channel works too:
        // from 200 to 100 with factor 0.5 gives 200 - 50 = 150. With f clamped to 0..1 the result
        // stays between the two ends and fits a BYTE.
        auto mix = [f](BYTE x, BYTE y) { return static_cast<BYTE>(std::lround(x + (y - x) * f)); };
        stops_.emplace_back(positions[i], Color(mix(a.GetA(), b.GetA()), mix(a.GetR(), b.GetR()),
                                                mix(a.GetG(), b.GetG()), mix(a.GetB(), b.GetB())));
    }
    return Ok;
}

cairo_pattern_t* LinearGradientBrush::MakePattern() const {
    cairo_pattern_t* p = cairo_pattern_create_linear(p1_.X, p1_.Y, p2_.X, p2_.Y);
    for (auto& [pos, c] : stops_) {
        cairo_pattern_add_color_stop_rgba(p, pos, c.GetR() / 255.0, c.GetG() / 255.0, c.GetB() / 255.0,
                                          c.GetA() / 255.0);
    }
    // With clamp the end colours continue past the gradient line; the tiling modes repeat or
    // mirror the gradient instead.
    cairo_pattern_set_extend(p, wrap_ == WrapModeClamp ? CAIRO_EXTEND_PAD : ExtendFor(wrap_));
    return p;
}

// If there is no usable frame, frame_ stays empty and only the status reports it. MakePattern
// handles that state, so such a brush can still be used and paints nothing visible.
TextureBrush::TextureBrush(Image* image, WrapMode wrap) : wrap_(wrap) {
    ImageFrame* f = image && image->d_ ? image->d_->Current() : nullptr;
    if (f) {
        frame_ = f->Copy();  // the brush keeps its own pixels, as GDI+ does
    } else {
        lastStatus_ = InvalidParameter;
    }
}

TextureBrush::TextureBrush(Image* image, WrapMode wrap, const Rect& src) : wrap_(wrap) {
    ImageFrame* f = image && image->d_ ? image->d_->Current() : nullptr;
    // The source rectangle must have a positive size and lie wholly inside the frame. The row copy
    // below indexes the pixels directly and relies on this check to stay within them.
    if (!f || src.X < 0 || src.Y < 0 || src.Width <= 0 || src.Height <= 0 || src.X + src.Width > f->width ||
        src.Y + src.Height > f->height) {
        lastStatus_ = InvalidParameter;
        return;
    }
    frame_ = std::make_shared<ImageFrame>(src.Width, src.Height);
    // Copied row by row because the two frames differ in width, and so in row length. In a frame 8
    // pixels wide, a source at (2, 1) has its first row starting at index 1 * 8 + 2 = 10, which
    // lands at index 0 of the new frame.
    for (int y = 0; y < src.Height; ++y) {
        std::copy_n(&f->px[static_cast<size_t>(src.Y + y) * f->width + src.X], src.Width,
                    &frame_->px[static_cast<size_t>(y) * src.Width]);
    }
}

TextureBrush::~TextureBrush() = default;

Brush* TextureBrush::Clone() const {
    // Allocated with new and handed over as a raw pointer, so the caller must delete it.
    auto* b = new TextureBrush(*this);
    return b;
}

// The order argument is ignored because the brush holds only an offset, and translations give the
// same sum in either order.
Status TextureBrush::TranslateTransform(REAL dx, REAL dy, MatrixOrder) {
    dx_ += dx;
    dy_ += dy;
    return Ok;
}

Status TextureBrush::ResetTransform() {
    dx_ = dy_ = 0;
    return Ok;
}

cairo_pattern_t* TextureBrush::MakePattern() const {
    // A brush whose constructor failed has no frame. A fully transparent colour stands in, so
    // callers can use and destroy the result like any other pattern.
    if (!frame_)
        return cairo_pattern_create_rgba(0, 0, 0, 0);
    cairo_pattern_t* p = cairo_pattern_create_for_surface(frame_->Surface());
    cairo_matrix_t m;
    // A cairo pattern matrix maps drawing coordinates to pattern coordinates, the reverse of
    // moving the image, hence the minus signs. With dx_ = 5, the point x = 5 reads texture column
    // 0, so the texture appears shifted right by 5.
    cairo_matrix_init_translate(&m, -dx_, -dy_);
    cairo_pattern_set_matrix(p, &m);
    // With clamp the image is painted once and the area around it stays transparent, unlike a
    // gradient, whose edge colours go on.
    cairo_pattern_set_extend(p, wrap_ == WrapModeClamp ? CAIRO_EXTEND_NONE : ExtendFor(wrap_));
    cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
    return p;
}

// ---- Paths and regions ----

void GraphicsPath::LineOrMove(REAL x, REAL y) {
    // Op kinds are 0 for move, 1 for line, 2 for cubic curve and 3 for close; Replay depends on
    // these numbers. While a figure is open the new start point is joined to it by a line,
    // otherwise it begins a new figure.
    ops_.push_back({figureOpen_ ? 1 : 0, {PointF(x, y)}});
    figureOpen_ = true;
}

Status GraphicsPath::AddLine(REAL x1, REAL y1, REAL x2, REAL y2) {
    // Consecutive lines are joined: after (0, 0)-(10, 0), adding (20, 0)-(30, 0) also draws the
    // link from 10 to 20, unless StartFigure or CloseFigure was called in between.
    LineOrMove(x1, y1);
    ops_.push_back({1, {PointF(x2, y2)}});
    return Ok;
}

Status GraphicsPath::AddRectangle(const RectF& r) {
    // Begins with a move, so the rectangle is a figure of its own even if another was open.
    // Clearing figureOpen_ at the end makes the next segment start afresh instead of joining on to
    // the closed rectangle.
    ops_.push_back({0, {PointF(r.X, r.Y)}});
    ops_.push_back({1, {PointF(r.X + r.Width, r.Y)}});
    ops_.push_back({1, {PointF(r.X + r.Width, r.Y + r.Height)}});
    ops_.push_back({1, {PointF(r.X, r.Y + r.Height)}});
    ops_.push_back({3, {}});
    figureOpen_ = false;
    return Ok;
}

// Arcs become cubic Béziers of at most a quarter turn each; angles run clockwise from three o'clock.
static void ArcOps(std::vector<GraphicsPath::Op>* ops, REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep,
                   bool connect) {
    // Appends the arc of the ellipse inscribed in the box. With connect set, a line leads from the
    // current point to the arc's start; otherwise a new figure begins there. The caller must keep
    // figureOpen_ up to date, as this function sees only the op list.
    double cx = x + w / 2.0, cy = y + h / 2.0, rx = w / 2.0, ry = h / 2.0;
    // A sweep of 360 gives 4 pieces and 100 gives 2 pieces of 50 degrees. A sweep of 0 still
    // yields one piece, which avoids dividing by zero in the step. The sign is kept in step, so a
    // negative sweep runs the other way.
    int pieces = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / 90.0)));
    double a0 = DegToRad(start), step = DegToRad(sweep) / pieces;
    auto at = [&](double a) {
        return PointF(static_cast<REAL>(cx + rx * std::cos(a)), static_cast<REAL>(cy + ry * std::sin(a)));
    };
    ops->push_back({connect ? 1 : 0, {at(a0)}});
    for (int i = 0; i < pieces; ++i) {
        // k is the length of the control arms relative to the radius, chosen so that the cubic
        // follows the arc closely; for a quarter turn it is 4/3 * tan(22.5 degrees), about 0.552.
        // The control points lie along the tangents, forward from p0 and back from p3. For
        // negative steps k turns negative too, which keeps the arms pointing along the direction
        // of travel.
        double s = a0 + i * step, e = s + step, k = 4.0 / 3.0 * std::tan(step / 4);
        PointF p0 = at(s), p3 = at(e);
        PointF c1(static_cast<REAL>(p0.X - k * rx * std::sin(s)),
                  static_cast<REAL>(p0.Y + k * ry * std::cos(s)));
        PointF c2(static_cast<REAL>(p3.X + k * rx * std::sin(e)),
                  static_cast<REAL>(p3.Y - k * ry * std::cos(e)));
        ops->push_back({2, {c1, c2, p3}});
    }
}

Status GraphicsPath::AddEllipse(REAL x, REAL y, REAL w, REAL h) {
    // A full turn from three o'clock as a separate figure. The close op joins the ends properly,
    // so a stroke shows no caps at the seam.
    ArcOps(&ops_, x, y, w, h, 0, 360, false);
    ops_.push_back({3, {}});
    figureOpen_ = false;
    return Ok;
}

Status GraphicsPath::AddArc(REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep) {
    // Joins on to an open figure and leaves the figure open, so arcs and lines can be chained into
    // one outline, as for a rounded rectangle.
    ArcOps(&ops_, x, y, w, h, start, sweep, figureOpen_);
    figureOpen_ = true;
    return Ok;
}

Status GraphicsPath::AddPie(REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep) {
    // Starts at the centre; connect = true then draws the first radius to the arc's start, and the
    // close op draws the second one back to the centre.
    ops_.push_back({0, {PointF(x + w / 2, y + h / 2)}});
    ArcOps(&ops_, x, y, w, h, start, sweep, true);
    ops_.push_back({3, {}});
    figureOpen_ = false;
    return Ok;
}

Status GraphicsPath::AddBezier(const PointF& p1, const PointF& p2, const PointF& p3, const PointF& p4) {
    LineOrMove(p1.X, p1.Y);
    ops_.push_back({2, {p2, p3, p4}});
    return Ok;
}

Status GraphicsPath::StartFigure() {
    // Only ends the joining: the next segment begins with a move, and the figure before it stays
    // unclosed. CloseFigure also adds the line back to its start.
    figureOpen_ = false;
    return Ok;
}

Status GraphicsPath::CloseFigure() {
    ops_.push_back({3, {}});
    figureOpen_ = false;
    return Ok;
}

Status GraphicsPath::Reset() {
    ops_.clear();
    figureOpen_ = false;
    return Ok;
}

void GraphicsPath::Replay(cairo_t* cr) const {
    // The fill rule belongs to the path, so it is set on the context at each replay. It governs
    // both a later fill and a later clip, which is how Region parts keep their own rules.
    cairo_set_fill_rule(cr, fill_ == FillModeWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    for (const Op& op : ops_) {
        switch (op.kind) {
            case 0:
                cairo_move_to(cr, op.p[0].X, op.p[0].Y);
                break;
            case 1:
                cairo_line_to(cr, op.p[0].X, op.p[0].Y);
                break;
            case 2:
                cairo_curve_to(cr, op.p[0].X, op.p[0].Y, op.p[1].X, op.p[1].Y, op.p[2].X, op.p[2].Y);
                break;
            default:
                cairo_close_path(cr);
                break;
        }
    }
}

Region::Region(const RectF& rect) {
    GraphicsPath p;
    p.AddRectangle(rect);
    parts_.push_back(p);
}

Region::Region(const GraphicsPath* path) {
    // A null path leaves the list of parts empty, and a region without parts does not restrict
    // drawing.
    if (path)
        parts_.push_back(*path);
}

// A region is a list of paths whose common area counts, so intersecting needs no geometry: the new
// shape is simply added to the list and Apply does the rest.
Status Region::Intersect(const RectF& rect) {
    GraphicsPath p;
    p.AddRectangle(rect);
    parts_.push_back(p);
    return Ok;
}

Status Region::Intersect(const Region* other) {
    if (!other)
        return InvalidParameter;
    parts_.insert(parts_.end(), other->parts_.begin(), other->parts_.end());
    return Ok;
}

void Region::Apply(cairo_t* cr) const {
    // Each cairo_clip narrows the clip already set, so the parts combine by intersection. Parts
    // spanning x from 0 to 10 and from 5 to 20 leave 5 to 10. The path is reset before each part
    // so that shapes do not run together into one clip path.
    for (const GraphicsPath& p : parts_) {
        cairo_new_path(cr);
        p.Replay(cr);
        cairo_clip(cr);
    }
}

// ---- Fonts and formats ----

Status FontFamily::GetFamilyName(WCHAR* name, LANGID) const {
    if (!name)
        return InvalidParameter;
    // The caller's buffer must hold LF_FACESIZE units. Longer names are cut to one unit less,
    // which leaves room for the terminating zero.
    size_t n = std::min<size_t>(name_.size(), LF_FACESIZE - 1);
    std::copy_n(name_.data(), n, name);
    name[n] = 0;
    return Ok;
}

const FontFamily* FontFamily::GenericSansSerif() {
    // Created on first use and shared by later callers, who must not delete it.
    static const FontFamily family(u"Sans");
    return &family;
}

Font::Font(HDC, const LOGFONTW* lf) {
    if (!lf) {
        status_ = InvalidParameter;
        return;
    }
    // The face name is read up to its terminating zero, so it must be terminated within the
    // structure.
    family_.assign(lf->lfFaceName, std::char_traits<char16_t>::length(lf->lfFaceName));
    unit_ = UnitPixel;
    // By the LOGFONT convention a negative height is the character height and is taken over as it
    // stands, so -16 gives 16 pixels. A positive one is the cell height and is scaled down: 20 /
    // 1.16 is 17.24, rounded to 17. Zero asks for a default, here 12.
    size_ = lf->lfHeight < 0   ? static_cast<REAL>(-lf->lfHeight)
            : lf->lfHeight > 0 ? std::round(lf->lfHeight / 1.16f)
                               : 12.0f;
    // Weight is reduced to a single bold flag, set from FW_SEMIBOLD upwards; GetLogFontW can
    // therefore only give back normal or bold.
    style_ = (lf->lfWeight >= FW_SEMIBOLD ? FontStyleBold : 0) | (lf->lfItalic ? FontStyleItalic : 0) |
             (lf->lfUnderline ? FontStyleUnderline : 0) | (lf->lfStrikeOut ? FontStyleStrikeout : 0);
}

static LOGFONTW LogFontOf(HFONT font, bool* ok) {
    // The read counts as successful only if the whole structure was filled. On failure the caller
    // must go by ok and not use the contents.
    LOGFONTW lf{};
    *ok = GetObjectW(font, sizeof lf, &lf) == sizeof lf;
    return lf;
}

Font::Font(HDC dc, HFONT font) {
    bool ok;
    // A null font handle falls back to the stock GUI font. If the handle can't be read, a null
    // pointer goes to the LOGFONTW constructor, which turns it into an InvalidParameter status.
    LOGFONTW lf = LogFontOf(font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)), &ok);
    *this = Font(dc, ok ? &lf : nullptr);
}

Font::Font(const WCHAR* family, REAL emSize, INT style, Unit unit)
    : family_(family ? family : u""), size_(emSize), style_(style), unit_(unit) {
    // A constructor can't return a status, so the outcome is kept in status_; DrawString and
    // MeasureString refuse a font whose status is not Ok. A null family name has already become an
    // empty string and is reported as not found.
    if (family_.empty())
        status_ = FontFamilyNotFound;
    else if (emSize <= 0)
        status_ = InvalidParameter;
}

Font::Font(const FontFamily* family, REAL emSize, INT style, Unit unit)
    : Font(family ? family->name_.c_str() : nullptr, emSize, style, unit) {}

Status Font::GetFamily(FontFamily* family) const {
    if (!family)
        return InvalidParameter;
    *family = FontFamily(family_.c_str());
    return Ok;
}

REAL Font::PixelSize() const {
    // Converts the size at a fixed 96 pixels per inch: 12 points give 16 pixels, 25.4 millimetres
    // give 96, and 300 document units also give 96. Other units are taken as pixels already.
    switch (unit_) {
        case UnitPoint:
            return size_ * 96.0f / 72.0f;
        case UnitInch:
            return size_ * 96.0f;
        case UnitMillimeter:
            return size_ * 96.0f / 25.4f;
        case UnitDocument:
            return size_ * 96.0f / 300.0f;
        default:
            return size_;
    }
}

Status Font::GetLogFontW(const Graphics*, LOGFONTW* lf) const {
    if (!lf)
        return InvalidParameter;
    *lf = LOGFONTW{};
    // Written as a negative height, so that a font built again from this structure takes the
    // number as its size without the cell height scaling. 10 points are 13.33 pixels and become
    // -13.
    lf->lfHeight = -static_cast<LONG>(std::lround(PixelSize()));
    lf->lfWeight = (style_ & FontStyleBold) ? FW_BOLD : FW_NORMAL;
    lf->lfItalic = (style_ & FontStyleItalic) != 0;
    lf->lfUnderline = (style_ & FontStyleUnderline) != 0;
    lf->lfStrikeOut = (style_ & FontStyleStrikeout) != 0;
    lf->lfCharSet = DEFAULT_CHARSET;
    // The structure was zeroed above and at most LF_FACESIZE - 1 units are copied, so the name
    // stays terminated even when it is cut.
    std::copy_n(family_.data(), std::min<size_t>(family_.size(), LF_FACESIZE - 1), lf->lfFaceName);
    return Ok;
}

const StringFormat* StringFormat::GenericDefault() {
    static const StringFormat f;
    return &f;
}

const StringFormat* StringFormat::GenericTypographic() {
    // The lambda finishes the setup while the static is initialised, so callers never see the
    // format before its trimming is set. The object is shared and must not be deleted.
    static const StringFormat f = [] {
        StringFormat s(StringFormatFlagsNoFitBlackBox | StringFormatFlagsLineLimit | StringFormatFlagsNoClip);
        s.SetTrimming(StringTrimmingNone);
        return s;
    }();
    return &f;
}

// ---- Graphics ----

Graphics::Graphics(HDC dc) : dc_(dc) {
    // GetObjectType returns 0 for a handle that GDI does not recognise, so a stale device context
    // is reported here and not first when drawing.
    if (!dc || GetObjectType(dc) == 0)
        lastStatus_ = InvalidParameter;
}

Graphics::Graphics(Image* image) : image_(image) {
    if (!image || !image->d_ || !image->d_->Current())
        lastStatus_ = InvalidParameter;
}

Graphics::~Graphics() = default;

void Graphics::ApplyState(cairo_t* cr) const {
    // The clip must come before the transform: its shapes are already stored in untransformed
    // coordinates, and applying them after cairo_transform would transform them twice.
    clip_.Apply(cr);
    cairo_new_path(cr);
    cairo_matrix_t m;
    cairo_matrix_init(&m, matrix_[0], matrix_[1], matrix_[2], matrix_[3], matrix_[4], matrix_[5]);
    // Multiplies on to the matrix the context already has instead of replacing it, so an offset
    // set up by whoever supplied the context is kept.
    cairo_transform(cr, &m);
    bool smooth = smoothing_ == SmoothingModeAntiAlias || smoothing_ == SmoothingModeHighQuality;
    cairo_set_antialias(cr, smooth ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    // Source copy overwrites the target, alpha included, where the default blends over it.
    cairo_set_operator(
        cr, compositing_ == CompositingModeSourceCopy ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
}

// Common route for drawing calls, to a device context or to an image. It sets up clip, transform
// and modes on the context and then runs the callback. Callers pass lambdas that capture their
// locals by reference, so the callback has to run before this returns. False means that there was
// nothing to draw on or that drawing on the device context failed.
bool Graphics::Draw(const std::function<void(cairo_t*)>& draw) const {
    // The last status only reports; a failed call never disables later ones.
    if (dc_) {
        return vireola::ui::DrawOnDc(dc_, [&](cairo_t* cr) {
            ApplyState(cr);
            draw(cr);
        });
    }
    // The frame is looked up at each call and not held between calls, so drawing goes to whichever
    // frame the image gives at that moment.
    ImageFrame* f = image_ ? image_->d_->Current() : nullptr;
    if (!f)
        return false;
    cairo_t* cr = cairo_create(f->Surface());
    ApplyState(cr);
    draw(cr);
    cairo_destroy(cr);
    // Makes cairo finish pending work, so that code reading the frame's pixels directly afterwards
    // sees the drawing.
    cairo_surface_flush(f->Surface());
    return true;
}

// Combines a step with the current transform: prepended steps act before it, appended ones after.
static void Compose(double* matrix, const cairo_matrix_t& step, MatrixOrder order) {
    cairo_matrix_t m, r;
    cairo_matrix_init(&m, matrix[0], matrix[1], matrix[2], matrix[3], matrix[4], matrix[5]);
    // cairo_matrix_multiply applies its first operand first. With a current scale of 2 and a step
    // that moves by 10, prepending maps x to 2 * (x + 10), appending maps it to 2 * x + 10.
    if (order == MatrixOrderPrepend) {
        cairo_matrix_multiply(&r, &step, &m);
    } else {
        cairo_matrix_multiply(&r, &m, &step);
    }
    // This order matches the arguments of cairo_matrix_init, so the array can be passed straight
    // back there and in ApplyState. The result is built in r and copied last, since the inputs are
    // still needed during the multiplication.
    double v[6] = {r.xx, r.yx, r.xy, r.yy, r.x0, r.y0};
    std::copy_n(v, 6, matrix);
}

Status Graphics::TranslateTransform(REAL dx, REAL dy, MatrixOrder order) {
    cairo_matrix_t t;
    cairo_matrix_init_translate(&t, dx, dy);
    Compose(matrix_, t, order);
    return Ok;
}

Status Graphics::ScaleTransform(REAL sx, REAL sy, MatrixOrder order) {
    cairo_matrix_t t;
    cairo_matrix_init_scale(&t, sx, sy);
    Compose(matrix_, t, order);
    return Ok;
}

Status Graphics::RotateTransform(REAL angle, MatrixOrder order) {
    cairo_matrix_t t;
    cairo_matrix_init_rotate(&t, DegToRad(angle));
    Compose(matrix_, t, order);
    return Ok;
}

Status Graphics::ResetTransform() {
    double id[6] = {1, 0, 0, 1, 0, 0};
    std::copy_n(id, 6, matrix_);
    return Ok;
}

// Clip shapes are kept in the space before the transform, so later transforms do not move them.
Status Graphics::AddClip(const GraphicsPath& path, CombineMode mode) {
    // Only replacing and intersecting can be expressed with a list of parts that cairo intersects.
    // Other modes are refused before anything changes, so the current clip stays as it was.
    if (mode != CombineModeReplace && mode != CombineModeIntersect) {
        VIREOLA_TRACE_ONCE(vireola::debug::Area::ui, "not implemented: clip combine mode %d",
                           static_cast<int>(mode));
        return Fail(NotImplemented);
    }
    // Works on a copy, as the caller's path must keep its own coordinates.
    GraphicsPath device = path;
    for (auto& op : device.ops_) {
        for (auto& p : op.p) {
            double x = p.X, y = p.Y;
            // Applies the current transform to the points: with a scale of 2 and an offset of 5, x
            // = 10 becomes 25. Moving the control points of a cubic by an affine matrix gives
            // exactly the moved curve, so curves need no extra treatment.
            p.X = static_cast<REAL>(matrix_[0] * x + matrix_[2] * y + matrix_[4]);
            p.Y = static_cast<REAL>(matrix_[1] * x + matrix_[3] * y + matrix_[5]);
        }
    }
    if (mode == CombineModeReplace)
        clip_.parts_.clear();
    clip_.parts_.push_back(device);
    return Ok;
}

Status Graphics::SetClip(const RectF& rect, CombineMode mode) {
    GraphicsPath p;
    p.AddRectangle(rect);
    return AddClip(p, mode);
}

Status Graphics::SetClip(const Rect& rect, CombineMode mode) {
    return SetClip(RectF(rect.X, rect.Y, rect.Width, rect.Height), mode);
}

Status Graphics::SetClip(const GraphicsPath* path, CombineMode mode) {
    if (!path)
        return Fail(InvalidParameter);
    return AddClip(*path, mode);
}

Status Graphics::SetClip(const Region* region, CombineMode mode) {
    if (!region)
        return Fail(InvalidParameter);
    // Tested here as well because this overload does not go through AddClip.
    if (mode != CombineModeReplace && mode != CombineModeIntersect) {
        VIREOLA_TRACE_ONCE(vireola::debug::Area::ui, "not implemented: clip combine mode %d",
                           static_cast<int>(mode));
        return Fail(NotImplemented);
    }
    if (mode == CombineModeReplace)
        clip_.parts_.clear();
    // Unlike rectangles and paths, a region's parts are added without applying the transform. That
    // suits GetClip, which hands out the stored parts: saving the clip and setting it again
    // restores it even if the transform has changed meanwhile.
    clip_.parts_.insert(clip_.parts_.end(), region->parts_.begin(), region->parts_.end());
    return Ok;
}

Status Graphics::ResetClip() {
    // An empty list means no restriction, so clearing it opens up the whole target again.
    clip_.parts_.clear();
    return Ok;
}

Status Graphics::GetClip(Region* region) const {
    if (!region)
        return Fail(InvalidParameter);
    *region = clip_;
    return Ok;
}

Status Graphics::Clear(const Color& color) {
    bool ok = Draw([&](cairo_t* cr) {
        // Replaces the pixels instead of blending, so clearing to a transparent colour really
        // empties the target. The current clip still applies; the transform does not matter,
        // because cairo_paint covers the whole clipped area.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        SetSourceColor(cr, color);
        cairo_paint(cr);
    });
    return ok ? Ok : Fail(InvalidParameter);
}

// Shared by the fill methods: the callback only builds the path, and the brush is turned into a
// pattern here. The pattern is set with the transform in force, so gradients and textures move and
// scale along with the shape.
Status Graphics::FillShape(const Brush* brush, const std::function<void(cairo_t*)>& path) {
    if (!brush)
        return Fail(InvalidParameter);
    bool ok = Draw([&](cairo_t* cr) {
        path(cr);
        cairo_pattern_t* p = brush->MakePattern();
        cairo_set_source(cr, p);
        cairo_fill(cr);
        // Gives up only this function's reference; the context holds its own while the pattern is
        // its source.
        cairo_pattern_destroy(p);
    });
    return ok ? Ok : Fail(InvalidParameter);
}

Status Graphics::StrokeShape(const Pen* pen, const std::function<void(cairo_t*)>& path) {
    if (!pen || !pen->brush_)
        return Fail(InvalidParameter);
    bool ok = Draw([&](cairo_t* cr) {
        // Without anti-aliasing, lines on whole coordinates cover the pixels they name.
        if (smoothing_ != SmoothingModeAntiAlias && smoothing_ != SmoothingModeHighQuality &&
            pixelOffset_ != PixelOffsetModeHalf && pixelOffset_ != PixelOffsetModeHighQuality) {
            // Cairo centres a stroke on its coordinates, so a line of width 1 at y = 3 would cover
            // 2.5 to 3.5 and straddle two rows. Shifted by half a unit it covers 3 to 4, exactly
            // row 3. This must come before the path is built, as points are transformed when they
            // are added.
            cairo_translate(cr, 0.5, 0.5);
        }
        path(cr);
        // Keeps thin and zero-width pens visible, since cairo draws nothing for a width of 0.
        double w = std::max(0.5f, pen->width_);
        cairo_set_line_width(cr, w);
        double dash[6];
        int n = 0;
        // Dash and gap lengths are multiples of the pen width, alternating on and off: a dashed
        // pen of width 2 draws 6 and skips 2. For a solid pen n stays 0, which tells cairo to turn
        // dashing off, and the array is not read.
        switch (pen->dash_) {
            case DashStyleDash:
                dash[0] = 3 * w, dash[1] = w, n = 2;
                break;
            case DashStyleDot:
                dash[0] = w, dash[1] = w, n = 2;
                break;
            case DashStyleDashDot:
                dash[0] = 3 * w, dash[1] = w, dash[2] = w, dash[3] = w, n = 4;
                break;
            case DashStyleDashDotDot:
                dash[0] = 3 * w, dash[1] = w, dash[2] = w, dash[3] = w, dash[4] = w, dash[5] = w, n = 6;
                break;
            default:
                break;
        }
        cairo_set_dash(cr, dash, n, 0);
        cairo_pattern_t* p = pen->brush_->MakePattern();
        cairo_set_source(cr, p);
        cairo_stroke(cr);
        cairo_pattern_destroy(p);
    });
    return ok ? Ok : Fail(InvalidParameter);
}

Status Graphics::FillRectangle(const Brush* b, REAL x, REAL y, REAL w, REAL h) {
    // The box goes to cairo directly. Ellipses and pies are built as a temporary GraphicsPath
    // instead, which shares the arc code above.
    return FillShape(b, [&](cairo_t* cr) { cairo_rectangle(cr, x, y, w, h); });
}
Status Graphics::FillRectangle(const Brush* b, INT x, INT y, INT w, INT h) {
    return FillRectangle(b, REAL(x), REAL(y), REAL(w), REAL(h));
}
Status Graphics::FillEllipse(const Brush* b, REAL x, REAL y, REAL w, REAL h) {
    GraphicsPath p;
    p.AddEllipse(x, y, w, h);
    return FillPath(b, &p);
}
Status Graphics::FillEllipse(const Brush* b, INT x, INT y, INT w, INT h) {
    return FillEllipse(b, REAL(x), REAL(y), REAL(w), REAL(h));
}
Status Graphics::FillPie(const Brush* b, INT x, INT y, INT w, INT h, REAL start, REAL sweep) {
    GraphicsPath p;
    p.AddPie(x, y, w, h, start, sweep);
    return FillPath(b, &p);
}
Status Graphics::FillPath(const Brush* b, const GraphicsPath* path) {
    if (!path)
        return Fail(InvalidParameter);
    return FillShape(b, [&](cairo_t* cr) { path->Replay(cr); });
}
Status Graphics::FillPolygon(const Brush* b, const Point* pts, INT count) {
    // Fewer than three points enclose no area and are rejected. The outline is closed here, so the
    // caller need not repeat the first point.
    if (!pts || count < 3)
        return Fail(InvalidParameter);
    return FillShape(b, [&](cairo_t* cr) {
        cairo_move_to(cr, pts[0].X, pts[0].Y);
        for (INT i = 1; i < count; ++i)
            cairo_line_to(cr, pts[i].X, pts[i].Y);
        cairo_close_path(cr);
    });
}
Status Graphics::DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2) {
    return StrokeShape(pen, [&](cairo_t* cr) {
        cairo_move_to(cr, x1, y1);
        cairo_line_to(cr, x2, y2);
    });
}
Status Graphics::DrawLine(const Pen* pen, INT x1, INT y1, INT x2, INT y2) {
    return DrawLine(pen, REAL(x1), REAL(y1), REAL(x2), REAL(y2));
}
Status Graphics::DrawRectangle(const Pen* pen, REAL x, REAL y, REAL w, REAL h) {
    return StrokeShape(pen, [&](cairo_t* cr) { cairo_rectangle(cr, x, y, w, h); });
}
Status Graphics::DrawRectangle(const Pen* pen, INT x, INT y, INT w, INT h) {
    return DrawRectangle(pen, REAL(x), REAL(y), REAL(w), REAL(h));
}
Status Graphics::DrawEllipse(const Pen* pen, INT x, INT y, INT w, INT h) {
    GraphicsPath p;
    p.AddEllipse(x, y, w, h);
    return DrawPath(pen, &p);
}
Status Graphics::DrawPath(const Pen* pen, const GraphicsPath* path) {
    if (!path)
        return Fail(InvalidParameter);
    return StrokeShape(pen, [&](cairo_t* cr) { path->Replay(cr); });
}
Status Graphics::DrawBezier(const Pen* pen, const PointF& p1, const PointF& p2, const PointF& p3,
                            const PointF& p4) {
    GraphicsPath p;
    p.AddBezier(p1, p2, p3, p4);
    return DrawPath(pen, &p);
}

// ---- Images ----

Status Graphics::DrawImage(Image* image, const RectF& dest, REAL sx, REAL sy, REAL sw, REAL sh, Unit unit,
                           const ImageAttributes* attrs, void*, void*) {
    ImageFrame* f = image && image->d_ ? image->d_->Current() : nullptr;
    // Source coordinates are accepted in pixels only. An empty source rectangle is an error, but
    // an empty destination is a success with nothing to draw, and returning there also keeps the
    // scale factors below from dividing by zero.
    if (!f || unit != UnitPixel || sw == 0 || sh == 0)
        return Fail(InvalidParameter);
    if (dest.Width == 0 || dest.Height == 0)
        return Ok;
    // A colour matrix is applied to a copy of the frame (straight colours, row vector times matrix).
    std::shared_ptr<ImageFrame> adjusted;
    cairo_surface_t* source = f->Surface();
    if (attrs && attrs->hasMatrix_) {
        const auto& m = attrs->matrix_.m;
        // The image itself must not change, so the matrix works on a copy. Its owner is declared
        // outside this block and so keeps the copy alive until Draw has used its surface.
        adjusted = f->Copy();
        for (uint32_t& p : adjusted->px) {
            double a = (p >> 24) / 255.0;
            // Pixels are stored with the colours multiplied by alpha, while the matrix expects
            // them without, so they are divided first: 0x80400000 has alpha 0.502 and stored red
            // 0.251, which gives a straight red of 0.5. Fully transparent pixels have no colour to
            // recover and go in as black, which avoids a division by zero.
            double in[4] = {0, 0, 0, a};
            if (a > 0) {
                in[0] = ((p >> 16) & 0xFF) / 255.0 / a;
                in[1] = ((p >> 8) & 0xFF) / 255.0 / a;
                in[2] = (p & 0xFF) / 255.0 / a;
            }
            double out[4];
            for (int j = 0; j < 4; ++j) {
                // Row 4 of the matrix is added unscaled, as a constant offset. Clamping to 0..1
                // comes before the colours are multiplied by the new alpha, so no stored channel
                // can exceed alpha, as cairo's premultiplied format demands.
                out[j] = std::clamp(
                    in[0] * m[0][j] + in[1] * m[1][j] + in[2] * m[2][j] + in[3] * m[3][j] + m[4][j], 0.0,
                    1.0);
            }
            auto ch = [&](double c) { return static_cast<uint32_t>(std::lround(c * out[3] * 255)); };
            p = (static_cast<uint32_t>(std::lround(out[3] * 255)) << 24) | (ch(out[0]) << 16) |
                (ch(out[1]) << 8) | ch(out[2]);
        }
        source = adjusted->Surface();
    }
    bool ok = Draw([&](cairo_t* cr) {
        cairo_pattern_t* p = cairo_pattern_create_for_surface(source);
        cairo_matrix_t m;
        // The pattern matrix leads from the destination back to the source. With sx = 20, sw =
        // 100, dest.X = 10 and dest.Width = 50, kx is 2 and the offset 20 - 10 * 2 = 0, so x = 10
        // reads column 20 and x = 60 reads column 120. A negative width makes kx negative and
        // mirrors the image.
        double kx = sw / dest.Width, ky = sh / dest.Height;
        cairo_matrix_init(&m, kx, 0, 0, ky, sx - dest.X * kx, sy - dest.Y * ky);
        cairo_pattern_set_matrix(p, &m);
        cairo_filter_t filter = CAIRO_FILTER_BILINEAR;
        if (interpolation_ == InterpolationModeNearestNeighbor)
            filter = CAIRO_FILTER_NEAREST;
        else if (interpolation_ == InterpolationModeHighQualityBicubic ||
                 interpolation_ == InterpolationModeHighQuality)
            filter = CAIRO_FILTER_GOOD;
        cairo_pattern_set_filter(p, filter);
        // Without attributes the edge pixels are extended, so smoothing at the border does not
        // blend in transparency and leave a faint rim.
        cairo_pattern_set_extend(p, attrs ? ExtendFor(attrs->wrap_) : CAIRO_EXTEND_PAD);
        cairo_rectangle(cr, dest.X, dest.Y, dest.Width, dest.Height);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
    });
    return ok ? Ok : Fail(InvalidParameter);
}

Status Graphics::DrawImage(Image* image, const Rect& dest, INT sx, INT sy, INT sw, INT sh, Unit unit,
                           const ImageAttributes* attrs, void* cb, void* data) {
    return DrawImage(image, RectF(dest.X, dest.Y, dest.Width, dest.Height), REAL(sx), REAL(sy), REAL(sw),
                     REAL(sh), unit, attrs, cb, data);
}

Status Graphics::DrawImage(Image* image, REAL x, REAL y, REAL w, REAL h) {
    if (!image)
        return Fail(InvalidParameter);
    // The whole image is the source, so it is stretched or shrunk to fill the given box.
    return DrawImage(image, RectF(x, y, w, h), 0, 0, REAL(image->GetWidth()), REAL(image->GetHeight()),
                     UnitPixel);
}

Status Graphics::DrawImage(Image* image, INT x, INT y, INT w, INT h) {
    return DrawImage(image, REAL(x), REAL(y), REAL(w), REAL(h));
}

Status Graphics::DrawImage(Image* image, REAL x, REAL y) {
    if (!image)
        return Fail(InvalidParameter);
    return DrawImage(image, x, y, REAL(image->GetWidth()), REAL(image->GetHeight()));
}

Status Graphics::DrawImage(Image* image, INT x, INT y) {
    return DrawImage(image, REAL(x), REAL(y));
}

Status Graphics::DrawImage(Image* image, INT x, INT y, INT sx, INT sy, INT sw, INT sh, Unit unit) {
    // The source size serves as the destination size too, so the part is copied without scaling.
    return DrawImage(image, Rect(x, y, sw, sh), sx, sy, sw, sh, unit);
}

// ---- Text ----

namespace {

// Owns the layout and releases it on leaving scope. dx and dy hold only the placement that pango
// does not do itself; MakeLayout fills them in.
struct TextLayout {
    PangoLayout* layout = nullptr;
    double dx = 0, dy = 0;  // where the layout goes, relative to the layout box
    ~TextLayout() {
        if (layout)
            g_object_unref(layout);
    }
};

std::u16string PrepareText(const WCHAR* text, INT length, const StringFormat* fmt) {
    // A negative length means that the text is zero-terminated; otherwise it counts UTF-16 units.
    // The text must not be null, which both callers check first.
    std::u16string s = length < 0 ? std::u16string(text) : std::u16string(text, static_cast<size_t>(length));
    if (fmt && fmt->GetHotkeyPrefix() != HotkeyPrefixNone) {
        std::u16string out;
        for (size_t i = 0; i < s.size(); ++i) {
            // Drops the marker and keeps the character after it, so "&File" becomes "File" and
            // "A&&B" becomes "A&B". Skipping past that character is what saves the second
            // ampersand. One at the very end marks nothing and stays.
            if (s[i] == u'&' && i + 1 < s.size())
                ++i;
            out += s[i];
        }
        s = out;
    }
    return s;
}

// Lays the text out in the box (zero width or height: unbounded) and places it by the alignments. The
// layout is made with the options it is drawn with: laid out and drawn with different ones, each of
// its fonts would be looked up and measured twice.
void MakeLayout(cairo_t* cr, const std::u16string& text, const Font& font, const RectF& box,
                const StringFormat* fmt, PangoFontDescription* desc, TextRenderingHint hint,
                TextLayout* out) {
    vireola::ui::UsePreparedFonts();
    out->layout = pango_cairo_create_layout(cr);
    PangoLayout* l = out->layout;
    bool aliased =
        hint == TextRenderingHintSingleBitPerPixel || hint == TextRenderingHintSingleBitPerPixelGridFit;
    cairo_font_options_t* opts = cairo_font_options_create();
    cairo_font_options_set_antialias(opts, aliased ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(pango_layout_get_context(l), opts);
    // Pango does not notice changes to a context that a layout already uses, so it has to be told,
    // or the layout could keep results made with the old options.
    pango_layout_context_changed(l);
    cairo_font_options_destroy(opts);
    pango_layout_set_font_description(l, desc);
    std::string utf8 = vireola::Utf16ToUtf8(text);
    pango_layout_set_text(l, utf8.data(), static_cast<int>(utf8.size()));
    INT flags = fmt ? fmt->GetFormatFlags() : 0;
    StringTrimming trim = fmt ? fmt->GetTrimming() : StringTrimmingCharacter;
    bool noWrap = (flags & StringFormatFlagsNoWrap) != 0;
    // Pango counts in units of 1/PANGO_SCALE pixel. Words that are too long for a line are broken
    // between characters. With a box width of 0 no width is set, and the text runs on until a line
    // break in the text itself.
    if (box.Width > 0) {
        pango_layout_set_width(l, static_cast<int>(box.Width * PANGO_SCALE));
        pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
        if (trim == StringTrimmingEllipsisCharacter || trim == StringTrimmingEllipsisWord ||
            trim == StringTrimmingEllipsisPath) {
            // Pango needs a width to know where to shorten, so with an ellipsis the width stays
            // set even if wrapping is off. The height of -1 used then limits each paragraph to one
            // line.
            pango_layout_set_ellipsize(
                l, trim == StringTrimmingEllipsisPath ? PANGO_ELLIPSIZE_MIDDLE : PANGO_ELLIPSIZE_END);
            // With wrapping, the last line that fits the box height ends with the ellipsis.
            pango_layout_set_height(
                l, noWrap || box.Height <= 0 ? -1 : static_cast<int>(box.Height * PANGO_SCALE));
        } else if (noWrap) {
            // Removing the width is what stops the wrapping. Pango then has no box to align the
            // text in, so the alignment is worked out by hand further down.
            pango_layout_set_width(l, -1);
        }
        StringAlignment a = fmt ? fmt->GetAlignment() : StringAlignmentNear;
        pango_layout_set_alignment(l, a == StringAlignmentCenter ? PANGO_ALIGN_CENTER
                                      : a == StringAlignmentFar  ? PANGO_ALIGN_RIGHT
                                                                 : PANGO_ALIGN_LEFT);
    }
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(l, &ink, &logical);
    // Covers unwrapped text, whose layout has no width. In a box 100 wide, text of 40 gets dx = 30
    // when centred and 60 when aligned far. If the layout has a width, pango has aligned the lines
    // already and dx must stay 0.
    if (pango_layout_get_width(l) < 0 && box.Width > 0 && fmt) {
        if (fmt->GetAlignment() == StringAlignmentCenter)
            out->dx = (box.Width - logical.width) / 2;
        if (fmt->GetAlignment() == StringAlignmentFar)
            out->dx = box.Width - logical.width;
    }
    // Pango has no vertical alignment, so this is done by hand in either case. Text taller than
    // the box gives a negative dy and sticks out at the top: centring 30 in 20 gives -5.
    if (box.Height > 0 && fmt) {
        if (fmt->GetLineAlignment() == StringAlignmentCenter)
            out->dy = (box.Height - logical.height) / 2;
        if (fmt->GetLineAlignment() == StringAlignmentFar)
            out->dy = box.Height - logical.height;
    }
}

// Builds a description that the caller must free. Sans is listed after the wanted family as a
// fallback, and stands alone if the name is empty.
PangoFontDescription* Describe(const Font& font, const std::u16string& family, REAL px, INT style) {
    PangoFontDescription* d = pango_font_description_new();
    std::string fam = vireola::Utf16ToUtf8(family);
    pango_font_description_set_family(d, fam.empty() ? "Sans" : (fam + ",Sans").c_str());
    // An absolute size is in device units, so the font resolution does not scale it a second time;
    // PixelSize has already converted to pixels. Sizes below one pixel are raised to 1.
    pango_font_description_set_absolute_size(d, std::max(1.0f, px) * PANGO_SCALE);
    pango_font_description_set_weight(d, (style & FontStyleBold) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d, (style & FontStyleItalic) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return d;
}

void Decorate(PangoLayout* l, INT style) {
    if (!(style & (FontStyleUnderline | FontStyleStrikeout)))
        return;
    PangoAttrList* attrs = pango_attr_list_new();
    // New attributes cover the whole text unless given a range, and the list takes ownership of
    // them when they are inserted.
    if (style & FontStyleUnderline)
        pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (style & FontStyleStrikeout)
        pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
    pango_layout_set_attributes(l, attrs);
    // The layout keeps its own reference to the list, so the one from its creation is given up
    // here.
    pango_attr_list_unref(attrs);
}

}  // namespace

Status Graphics::DrawString(const WCHAR* text, INT length, const Font* font, const RectF& box,
                            const StringFormat* fmt, const Brush* brush) {
    if (!text || !font || !brush || font->GetLastStatus() != Ok)
        return Fail(InvalidParameter);
    std::u16string s = PrepareText(text, length, fmt);
    PangoFontDescription* desc = Describe(*font, font->family_, font->PixelSize(), font->style_);
    bool ok = Draw([&](cairo_t* cr) {
        // Text is clipped only if the box has both dimensions and the format allows clipping. The
        // calls that take a point pass a box of size 0 and so are not clipped. This narrows the
        // clip that ApplyState has set and does not replace it.
        if (box.Width > 0 && box.Height > 0 && !(fmt && (fmt->GetFormatFlags() & StringFormatFlagsNoClip))) {
            cairo_rectangle(cr, box.X, box.Y, box.Width, box.Height);
            cairo_clip(cr);
        }
        TextLayout tl;
        MakeLayout(cr, s, *font, box, fmt, desc, textHint_, &tl);
        Decorate(tl.layout, font->style_);
        cairo_pattern_t* p = brush->MakePattern();
        cairo_set_source(cr, p);
        // pango_cairo_show_layout places the top left corner of the layout at the current point,
        // so the offsets from MakeLayout are added to the corner of the box.
        cairo_move_to(cr, box.X + tl.dx, box.Y + tl.dy);
        pango_cairo_show_layout(cr, tl.layout);
        cairo_pattern_destroy(p);
    });
    // Freed only after Draw, since the callback uses it. The layout has its own copy of the
    // description.
    pango_font_description_free(desc);
    return ok ? Ok : Fail(InvalidParameter);
}

Status Graphics::DrawString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                            const StringFormat* fmt, const Brush* brush) {
    return DrawString(text, length, font, RectF(origin.X, origin.Y, 0, 0), fmt, brush);
}

Status Graphics::DrawString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                            const Brush* brush) {
    return DrawString(text, length, font, origin, nullptr, brush);
}

Status Graphics::MeasureString(const WCHAR* text, INT length, const Font* font, const RectF& box,
                               const StringFormat* fmt, RectF* bounds, INT* fitted, INT* lines) const {
    if (!text || !font || !bounds || font->GetLastStatus() != Ok)
        return Fail(InvalidParameter);
    std::u16string s = PrepareText(text, length, fmt);
    PangoFontDescription* desc = Describe(*font, font->family_, font->PixelSize(), font->style_);
    // Nothing is drawn here: the one-pixel surface only provides a context to lay text out in.
    // Preparation, layout and decoration go through the same helpers as DrawString, so that
    // measured and drawn text agree.
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(scratch);
    TextLayout tl;
    MakeLayout(cr, s, *font, box, fmt, desc, textHint_, &tl);
    Decorate(tl.layout, font->style_);
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(tl.layout, &ink, &logical);
    REAL w = static_cast<REAL>(logical.width), h = static_cast<REAL>(logical.height);
    // The reported size is limited to the box in each dimension that has one; a dimension of 0
    // sets no limit.
    if (box.Width > 0)
        w = std::min(w, box.Width);
    if (box.Height > 0)
        h = std::min(h, box.Height);
    *bounds =
        RectF(box.X + static_cast<REAL>(tl.dx) + (pango_layout_get_width(tl.layout) >= 0 ? logical.x : 0),
              box.Y + static_cast<REAL>(std::max(0.0, tl.dy)), w, h);
    if (lines)
        *lines = pango_layout_get_line_count(tl.layout);
    if (fitted)
        *fitted = static_cast<INT>(s.size());
    // The context goes before the surface it draws on; the layout has its own reference to what it
    // needs and is released when tl leaves scope.
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
    pango_font_description_free(desc);
    return Ok;
}

Status Graphics::MeasureString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                               const StringFormat* fmt, RectF* bounds) const {
    // A box without size makes the measurement unbounded: the text does not wrap at a width, is
    // not shortened and starts at the origin.
    return MeasureString(text, length, font, RectF(origin.X, origin.Y, 0, 0), fmt, bounds);
}

}  // namespace Gdiplus

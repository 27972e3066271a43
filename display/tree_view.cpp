/*
 * Draws a tree of images as a scrollable browser of cells, and answers which cell lies under a
 * point and where a given cell sits. run_browser_pass places the nodes below image_root from the
 * current zoom, then walks them depth first to paint, hit-test or find a rectangle, so those
 * passes work from fresh positions. Node positions are kept in layout coordinates, and the scroll
 * offset is applied when converting to or from the client area. relayout_browser decides from the
 * measured extent whether scroll bars are needed, and must run after the tree or window size
 * changes. Cell sizes depend on thumbnail heights, so layout also fills the thumbnail cache, and
 * painting ends by dropping entries that went unused.
 */
#include "display/tree_view.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "display/image_browser.h"
#include "foundation/batch_state.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/preferences.h"
#include "foundation/session.h"
#include "foundation/theme.h"
#include "image/buffer_drawing.h"
#include "image/current_image.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/orientation.h"
#include "image/tree_dependencies.h"
#include "image/tree_walk.h"
#include "platform/win/win.h"

// Shared by the functions below. A scroll_x or scroll_y of -1 means that axis has no bar, while 0
// is a real position, so arithmetic on either goes through tree_scroll_offset or tests for -1
// first.
tree_view_state tree_view{};

namespace
{

// A thumbnail and what it was made from: it is made again only when one of these changed.
struct cached_thumbnail
{
    // The image whose cell this is. The pixels may come from another image, which is why source is
    // kept apart.
    const void *key;
    int box;
    const image *source;
    // Compared as an address and not read through, so it may go stale without harm.
    const void *source_rows;
    int width, height;
    uint32_t type;
    // Catches pixels rewritten at the same address, size and type, provided that output_version
    // moved with them.
    uint32_t version;
    // The thumbnail_epoch at the time of making; moving that global makes every entry out of date
    // at once.
    uint32_t epoch;
    // Set by each look-up and cleared by tree_prune_thumbnail_cache, which drops the entries it
    // finds still clear.
    bool live;
    pixel_buffer thumbnail;
};

// The standard library has no hash for pairs. A collision costs a little time but cannot mix up
// entries, since the map still compares the whole pair.
struct thumbnail_key_hash
{
    size_t operator()(const std::pair<const void *, int> &k) const
    {
        return std::hash<const void *>()(k.first) ^ (std::hash<int>()(k.second) << 1);
    }
};

// Found by key and box, so that painting a tree of n images costs n look-ups, not n squared.
using thumbnail_cache = std::unordered_map<std::pair<const void *, int>, cached_thumbnail, thumbnail_key_hash>;

thumbnail_cache &tree_thumbnail_cache()
{
    static thumbnail_cache cache;
    return cache;
}

// Looks up the entry for key and box, and remakes its thumbnail when anything it was made from
// differs. The result is not null, but its rows may be when the source is null or has no pixels.
// The buffer belongs to the cache: later insertions leave the pointer valid, while pruning,
// dropping or remaking the entry does not.
const pixel_buffer *tree_cached_thumbnail_of(const void *key, int box, image *source)
{
    thumbnail_cache &cache = tree_thumbnail_cache();
    auto found = cache.find({key, box});
    cached_thumbnail *entry = found == cache.end() ? nullptr : &found->second;
    const pixel_buffer *out = source ? &source->output : nullptr;
    if (entry && entry->source == source && out && entry->source_rows == out->rows && entry->width == out->width &&
        entry->height == out->height && entry->type == out->type && entry->version == source->output_version &&
        entry->epoch == thumbnail_epoch)
    {
        entry->live = true;
        return &entry->thumbnail;
    }
    if (!entry)
    {
        // An unordered_map keeps its elements in place when it grows, so this pointer and those
        // given out earlier survive the insertion.
        entry = &cache[{key, box}];
        entry->key = key;
        entry->box = box;
    }
    // The whole description is recorded before the pixels are made, and also for an empty source,
    // so that the next look-up has something to compare with.
    entry->live = true;
    entry->source = source;
    entry->source_rows = out ? out->rows : nullptr;
    entry->width = out ? out->width : 0;
    entry->height = out ? out->height : 0;
    entry->type = out ? out->type : 0;
    entry->version = source ? source->output_version : 0;
    entry->epoch = thumbnail_epoch;
    if (out && has_pixels(out))
    {
        // At a small zoom the box can shrink to zero or below, so at least 2 pixels are asked for.
        // The entry is still filed under the unclamped box.
        make_thumbnail(out, &entry->thumbnail, std::max(box, 2), std::max(box, 2));
        tree_view.thumbnails_made++;
    }
    else
        free_pixel_buffer(&entry->thumbnail);
    return &entry->thumbnail;
}

// Forgets the thumbnails of images that left the tree.
void tree_prune_thumbnail_cache()
{
    // A mark and sweep: entries looked up since the last sweep stay and have their mark cleared,
    // the others go. Thumbnails at an old zoom leave this way too, because their box is no longer
    // asked for.
    thumbnail_cache &cache = tree_thumbnail_cache();
    for (auto it = cache.begin(); it != cache.end();)
    {
        if (!it->second.live)
        {
            // The pixels must be freed before the erase, which ends access to the buffer.
            free_pixel_buffer(&it->second.thumbnail);
            it = cache.erase(it);
        }
        else
        {
            it->second.live = false;
            ++it;
        }
    }
}

int tree_column()
{
    return tree_view.column_width;
}

int tree_half_column()
{
    return tree_view.column_width / 2;
}

int tree_small_box()
{
    // The half column less a margin on both sides and one text height. With a text height of 16,
    // spacing 6 and a column of 144 that is 72 - 12 - 16 = 44. It can be negative in a narrow
    // column, hence the clamps to 2 where thumbnails are made.
    return tree_half_column() - 2 * tree_view.spacing - tree_view.text_height;
}

// Gives null for an index out of range or an empty input slot, so callers can pass any n. The
// image returned may differ from the raw pointer in inputs[n].
image *tree_resolved_input(image *img, int n)
{
    if (!img || n < 0 || n >= img->input_count || !img->inputs || !img->inputs[n])
        return nullptr;
    return get_image_input(img, n);
}

bool tree_input_has_pixels(image *img, int n)
{
    image *in = tree_resolved_input(img, n);
    return in && has_pixels(&in->output);
}

// Counts the inputs that get a cell, which can be fewer than input_count. Width, packing, painting
// and hit-testing must all skip the same inputs, or cells and clicks drift apart.
int tree_count_input_cells(image *img)
{
    int n = 0;
    for (int i = 0; i < img->input_count; i++)
        n += tree_input_has_pixels(img, i);
    return n;
}

bool tree_mask_has_pixels(image *img, int n)
{
    mask_slot *slot = get_mask_slot(img, n);
    return slot && has_pixels(&slot->mask_pixels);
}

// Zero when the node shows no picture; otherwise at least one text height, so an image without
// pixels still has an area to draw and click. Calling this may make the thumbnail.
int tree_main_thumbnail_height(image *img)
{
    if (img->kind != image_kind_image || img->hide_thumbnail)
        return 0;
    const int box = tree_column() - 2 * tree_view.spacing - tree_view.text_height;
    const pixel_buffer *t = get_browser_thumbnail(img, box);
    return std::max(t->rows ? t->height : 0, tree_view.text_height);
}

int tree_input_thumbnail_height(image *owner, int n, int box)
{
    image *in = tree_resolved_input(owner, n);
    if (!in || owner->hide_thumbnail || in->hide_thumbnail || in->kind != image_kind_image)
        return 0;
    // The input is its own key here, so several nodes using the same input at the same box share
    // one entry.
    const pixel_buffer *t = tree_cached_thumbnail_of(in, box, in);
    return std::max(t->rows ? t->height : 0, tree_view.text_height);
}

const pixel_buffer *tree_mask_thumbnail(mask_slot *slot)
{
    // Made once and kept in the slot, so later paints reuse it until its rows are gone.
    // note_mask_thumbnail is told before the pixels are made.
    if (!slot->mask_thumbnail.rows && has_pixels(&slot->mask_pixels))
    {
        note_mask_thumbnail(slot);
        make_thumbnail(&slot->mask_pixels, &slot->mask_thumbnail, std::max(tree_small_box(), 2),
                       std::max(tree_small_box(), 2));
    }
    return &slot->mask_thumbnail;
}

COLORREF tree_color_of(const theme_color &c)
{
    return RGB(c.r, c.g, c.b);
}

bool tree_is_node_closable(const image *img)
{
    // With no hook set, every node can be closed.
    return !tree_view.hooks.is_closable || tree_view.hooks.is_closable(img);
}

int tree_vertical_bar_width()
{
    // The bar is as thick as a text line, and takes no room while the axis does not scroll.
    return tree_view.scroll_y != -1 ? tree_view.text_height : 0;
}

int tree_horizontal_bar_height()
{
    return tree_view.scroll_x != -1 ? tree_view.text_height : 0;
}

int tree_scroll_offset(int position)
{
    return position < 0 ? 0 : position;
}

bool tree_inside(int px, int py, int left, int top, int right, int bottom)
{
    // All four edges count as inside, so neighbouring zones share a line of pixels and the one
    // tested first gets it.
    return px >= left && px <= right && py >= top && py <= bottom;
}

// Drawing helpers.
void tree_fill_box(HDC dc, int left, int top, int right, int bottom, COLORREF color)
{
    RECT r{left, top, right, bottom};
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

void tree_outline_box(HDC dc, int left, int top, int right, int bottom, COLORREF color)
{
    RECT r{left, top, right, bottom};
    HBRUSH brush = CreateSolidBrush(color);
    FrameRect(dc, &r, brush);
    DeleteObject(brush);
}

void tree_draw_text_in(HDC dc, const char16_t *text, int left, int top, int right, int bottom, COLORREF color,
                       UINT format)
{
    RECT r{left, top, right, bottom};
    SetTextColor(dc, color);
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, text, -1, &r, format);
}

void tree_draw_line(HDC dc, int x0, int y0, int x1, int y1)
{
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
}

void tree_draw_mark(HDC dc, int which, int x, int y)
{
    // A mark that was not loaded, or has another pixel type, draws nothing.
    const pixel_buffer *mark = &tree_view.marks[which];
    if (mark->type == pixel_type_gray8)
        draw_gray8_buffer(dc, mark, x, y);
    else if (mark->type == pixel_type_rgb24)
        draw_rgb24_buffer(dc, mark, x, y);
}

void tree_draw_error_box(HDC dc, int left, int top, int right, int bottom, const char16_t *error)
{
    tree_fill_box(dc, left, top, right, bottom, RGB(255, 64, 64));
    // The 16 extra characters hold the "Error: " prefix and the terminator.
    char16_t text[image_text_size + 16];
    if (error && error[0])
        format_text(text, u"Error: %s", error);
    else
        copy_text_limited(text, u"Error", 5);
    const int s = tree_view.spacing;
    tree_draw_text_in(dc, text, left + s, top + s, right - s, bottom - s, RGB(0, 0, 0), DT_WORDBREAK | DT_NOPREFIX);
}

COLORREF tree_thumbnail_background()
{
    if (!theme.thumbnail_border_same_as_image)
        return tree_color_of(theme.thumbnail_border);
    // Used when the theme asks for the image's own border colour: 1 is black, 2 is white, and any
    // other value takes the colour from the preferences.
    switch (session.border_color)
    {
    case 1: return RGB(0, 0, 0);
    case 2: return RGB(255, 255, 255);
    default: return RGB(preferences.border_color[0], preferences.border_color[1], preferences.border_color[2]);
    }
}

// The order of the tests is the order of importance: a node that is both busy and stale shows as
// busy, and a stale current image shows as stale. The dependency marks must have been set
// beforehand, which paint_tree_view does.
void tree_caption_colors(image *img, COLORREF *background, COLORREF *text)
{
    *text = RGB(0, 0, 0);
    if (img->busy)
        *background = RGB(0, 255, 255);
    else if (img->stale)
        *background = RGB(255, 128, 128);
    else if (img->unordered)
        *background = img == current_image ? RGB(255, 64, 64) : RGB(255, 0, 0);
    else if (img == current_image && shown_input == -1)
    {
        *background = tree_color_of(theme.thumbnail_current_caption_background);
        *text = tree_color_of(theme.thumbnail_current_caption_text);
    }
    else if (img->dependency_mark == 1)
    {
        *background = tree_color_of(theme.thumbnail_upstream_caption_background);
        *text = tree_color_of(theme.thumbnail_upstream_caption_text);
    }
    else if (img->dependency_mark == 2)
    {
        *background = tree_color_of(theme.thumbnail_downstream_caption_background);
        *text = tree_color_of(theme.thumbnail_downstream_caption_text);
    }
    else
    {
        *background = tree_color_of(theme.thumbnail_caption_background);
        *text = tree_color_of(theme.thumbnail_caption_text);
    }
}

// One small cell at x: caption strip, then its thumbnail area (or error box) unless hidden.
void tree_paint_small_cell(HDC dc, image *owner, int x, int y, int width, COLORREF strip, COLORREF strip_outline,
                           const char16_t *caption, const pixel_buffer *thumbnail, bool failed, const char16_t *error)
{
    const int h = tree_view.text_height, s = tree_view.spacing;
    tree_fill_box(dc, x, y, x + width, y + h, strip);
    tree_outline_box(dc, x, y, x + width, y + h, strip_outline);
    tree_draw_text_in(dc, caption, x + s, y, x + width, y + h, RGB(0, 0, 0), DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    if (owner->hide_thumbnail)
        return;
    // Must agree with the heights used by tree_input_thumbnail_height and tree_node_rect: at least
    // one text line, with a margin above and below.
    const int a = std::max(thumbnail && thumbnail->rows ? thumbnail->height : 0, h);
    const int bottom = y + h + 2 * s + a;
    if (failed)
        tree_draw_error_box(dc, x, y + h, x + width, bottom, error);
    else
    {
        tree_fill_box(dc, x, y + h, x + width, bottom, tree_thumbnail_background());
        if (thumbnail && thumbnail->rows)
            draw_rgb24_buffer(dc, thumbnail, x + (width - thumbnail->width) / 2, y + h + s);
    }
    tree_outline_box(dc, x, y + h, x + width, bottom, RGB(0, 0, 0));
}

// Paints the caption, then the picture or connectors, then the small cells to the right, and last
// the marks and outline, which must lie on top. x and y are client coordinates, already less the
// scroll offset.
void tree_paint_node(HDC dc, image *node, int x, int y)
{
    const int h = tree_view.text_height, s = tree_view.spacing, w = tree_column();
    COLORREF background, text;
    tree_caption_colors(node, &background, &text);
    tree_fill_box(dc, x, y, x + w, y + h, background);
    char16_t caption[400];
    format_image_caption(node, caption);
    // Left selected on return; paint_tree_view puts the former font back after the whole pass.
    if (tree_view.caption_font)
        SelectObject(dc, tree_view.caption_font);
    // The text is inset by one text height on each side, leaving the corners to the bypass and
    // close marks.
    tree_draw_text_in(dc, caption, x + s + h, y, x + w - s - h, y + h, text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);

    int a = 0;
    if (node->kind == image_kind_splitter)
    {
        HPEN pen = CreatePen(PS_SOLID, tree_view.line_width, tree_color_of(theme.thumbnail_connector));
        HGDIOBJ old = SelectObject(dc, pen);
        // The drop ends where layout puts the children, three spacings below the strip when no
        // input thumbnail makes the splitter taller. With h 16 and s 6 the bar runs at y + 25 and
        // the branches start at y + 34.
        const int cx = x + w / 2, bar_y = y + h + 3 * s / 2, drop_y = y + h + 3 * s;
        tree_draw_line(dc, cx, y + h, cx, drop_y);
        int from = cx;
        const int sx = tree_scroll_offset(tree_view.scroll_x);
        for (int i = 0; i < node->child_count; i++)
        {
            image *branch = node->children[i];
            if (!branch)
                continue;
            // Branch positions are in layout coordinates, so the scroll offset comes off here as
            // it already did for x. Each stretch starts at the previous branch, which joins them
            // into one bar.
            const int to = branch->browser_x - sx + w / 2;
            tree_draw_line(dc, from, bar_y, to, bar_y);
            tree_draw_line(dc, to, bar_y, to, drop_y);
            from = to;
        }
        // A pen still selected into a device context cannot be deleted, so the old one goes back
        // first.
        SelectObject(dc, old);
        DeleteObject(pen);
    }
    else if (node->kind == image_kind_side_branch)
    {
        if (node->child_count > 0 && node->children[0])
        {
            HPEN pen = CreatePen(PS_SOLID, tree_view.line_width, tree_color_of(theme.thumbnail_connector));
            HGDIOBJ old = SelectObject(dc, pen);
            tree_draw_line(dc, x + w / 2, y + h, x + w / 2, y + h + 3 * s);
            SelectObject(dc, old);
            DeleteObject(pen);
        }
    }
    else if (!node->hide_thumbnail)
    {
        a = tree_main_thumbnail_height(node);
        if (node->failed)
            tree_draw_error_box(dc, x, y + h, x + w, y + h + 2 * s + a, node->error_text);
        else
        {
            tree_fill_box(dc, x, y + h, x + w, y + h + 2 * s + a, tree_thumbnail_background());
            // The same box as in tree_main_thumbnail_height, so this finds the entry whose height
            // was just measured and the picture fits its frame.
            const pixel_buffer *t = get_browser_thumbnail(node, w - 2 * s - h);
            if (t->rows)
                draw_rgb24_buffer(dc, t, x + (w - t->width) / 2, y + h + s);
        }
    }

    // Small cells: transparency, masks, inputs.
    int cx = x + w + s;
    const int half = tree_half_column();
    const COLORREF outline = tree_color_of(theme.thumbnail_outline);
    if (has_pixels(&node->transparency))
    {
        // Not cached: made for this paint and freed below. It stays empty when thumbnails are
        // hidden, and the cell then shows its strip alone.
        pixel_buffer temporary{};
        if (!node->hide_thumbnail)
            make_thumbnail(&node->transparency, &temporary, std::max(tree_small_box(), 2),
                           std::max(tree_small_box(), 2));
        tree_paint_small_cell(dc, node, cx, y, half, RGB(128, 128, 128), outline, u"Transparency", &temporary, false,
                              nullptr);
        free_pixel_buffer(&temporary);
        cx += half + s;
    }
    for (int n = 0; n < node->mask_count; n++)
    {
        if (!tree_mask_has_pixels(node, n))
            continue;
        mask_slot *slot = get_mask_slot(node, n);
        const pixel_buffer *t = node->hide_thumbnail || slot->failed ? nullptr : tree_mask_thumbnail(slot);
        tree_paint_small_cell(dc, node, cx, y, half, n == node->current_mask ? RGB(255, 255, 255) : RGB(128, 128, 128),
                              outline, slot->name, t, slot->failed != 0, slot->error_text);
        cx += half + s;
    }
    bool packed = false;
    const int input_width = get_input_cell_width(node, &packed);
    for (int n = 0; n < node->input_count; n++)
    {
        if (!tree_input_has_pixels(node, n))
            continue;
        image *in = tree_resolved_input(node, n);
        char16_t input_caption[400];
        // The caption names the input as it is wired, while the pixels and the error come from the
        // image it resolves to.
        format_image_caption(node->inputs[n], input_caption);
        // Packed cells touch each other and let the thumbnail fill their width; otherwise the box
        // leaves margins.
        const int box = packed ? input_width : tree_small_box();
        const pixel_buffer *t = node->hide_thumbnail || in->failed ? nullptr : tree_cached_thumbnail_of(in, box, in);
        const bool shown = node == current_image && shown_input == n;
        tree_paint_small_cell(dc, node, cx, y, input_width, shown ? RGB(255, 255, 255) : RGB(128, 128, 128),
                              RGB(0, 0, 0), input_caption, t, in->failed != 0, in->error_text);
        // Packed cells advance without a gap, which is what lets them fit in the room of three
        // ordinary ones.
        cx += input_width + (packed ? 0 : s);
    }

    // Marks.
    const bool closable = tree_is_node_closable(node);
    if (closable && node->kind == image_kind_image)
        tree_draw_mark(dc, is_image_bypassed(node) ? browser_mark_off : browser_mark_on, x, y);
    // Selection and saved state share one place, two text heights in from the right edge, and
    // selection wins.
    if (node->selected)
        tree_draw_mark(dc, browser_mark_selected, x + w - 2 * h, y);
    else if (node->saved_as_pathname[0])
        tree_draw_mark(dc, node->changed_since_saved ? browser_mark_modified : browser_mark_saved, x + w - 2 * h, y);
    if (node->comment)
        tree_draw_mark(dc, browser_mark_edit, x + w - h, y + h);
    if (closable)
        tree_draw_mark(dc, browser_mark_close, x + w - h, y);

    // A breakpoint turns the outline red, or a dull red while breakpoints are disabled.
    const COLORREF line = !node->breakpoint ? outline : breakpoints_disabled ? RGB(192, 128, 128) : RGB(255, 0, 0);
    const int bottom = node->kind == image_kind_image ? y + h + 2 * s + a : y + h;
    tree_outline_box(dc, x, y, x + w, bottom, line);
}

// Hit test of one node at (x, y) in layout coordinates; true when hit.
bool tree_hit_node(image *node, int x, int y, int px, int py, browser_pass_result *result)
{
    // Tests run from the most specific zone to the widest, since the marks lie inside the caption
    // and the comment mark inside the picture. Moving the caption or cell test up would hide them.
    const int h = tree_view.text_height, w = tree_column(), half = tree_half_column();
    auto hit = [&](int zone, int index)
    {
        result->img = node;
        result->zone = zone;
        result->index = index;
        result->found = true;
        return true;
    };
    if (tree_inside(px, py, x, y, x + h, y + h))
        return hit(browser_zone_bypass, -1);
    if (tree_is_node_closable(node) && tree_inside(px, py, x + w - h, y, x + w, y + h))
        return hit(browser_zone_close, -1);
    if (node->comment && tree_inside(px, py, x + w - h, y + h, x + w, y + 2 * h))
        return hit(browser_zone_comment, -1);
    if (tree_inside(px, py, x, y, x + w, y + h))
        return hit(browser_zone_caption, -1);
    // Zero for splitters and side branches and for hidden thumbnails, which leaves the strip as
    // the clickable part.
    const int a = node->kind == image_kind_image && !node->hide_thumbnail ? tree_main_thumbnail_height(node) : 0;
    if (tree_inside(px, py, x, y, x + w, y + h + a))
        return hit(browser_zone_cell, -1);
    // Small cells are tested down to half the main picture's height and not to their own: beside a
    // picture 116 high they reach 58 below the strip.
    const int a2 = a / 2;
    int cx = x + w + tree_view.spacing;
    if (has_pixels(&node->transparency))
    {
        // Transparency has no mask number, so a special index tells it apart from masks 0 and up.
        if (tree_inside(px, py, cx, y, cx + half, y + h + a2))
            return hit(browser_zone_small_cell, mask_source_transparency);
        cx += half + tree_view.spacing;
    }
    for (int n = 0; n < node->mask_count; n++)
    {
        if (!tree_mask_has_pixels(node, n))
            continue;
        if (tree_inside(px, py, cx, y, cx + half, y + h + a2))
            return hit(browser_zone_small_cell, n);
        cx += half + tree_view.spacing;
    }
    bool packed = false;
    const int width = get_input_cell_width(node, &packed);
    for (int n = 0; n < node->input_count; n++)
    {
        if (!tree_input_has_pixels(node, n))
            continue;
        if (tree_inside(px, py, cx, y, cx + width, y + h + a2))
            return hit(browser_zone_input, n);
        cx += width + (packed ? 0 : tree_view.spacing);
    }
    return false;
}

// The client rectangle of a node's cell (index -1) or input cell n; false when there is none.
bool tree_node_rect(image *node, int index, RECT *rect)
{
    // Converts from layout to client coordinates, so the answer holds until the next scroll or
    // layout.
    const int h = tree_view.text_height, s = tree_view.spacing, w = tree_column();
    const int x = node->browser_x - tree_scroll_offset(tree_view.scroll_x);
    const int y = node->browser_y - tree_scroll_offset(tree_view.scroll_y);
    if (index < 0)
    {
        const int a = node->kind == image_kind_image && !node->hide_thumbnail ? tree_main_thumbnail_height(node) : 0;
        *rect = RECT{x, y, x + w, y + 2 * s + h + a};
        return true;
    }
    // A hidden, empty or failed input has no picture to point at. This test also guards the
    // dereference, since the pixel check fails for an input that does not resolve.
    if (node->hide_thumbnail || !tree_input_has_pixels(node, index) || tree_resolved_input(node, index)->failed)
        return false;
    // Steps over the cells in front in painting order. With s 6 and a half column of 72, one mask
    // and two earlier inputs put the cell 3 * 78 = 234 to the right of the first small cell.
    int cx = x + w + s;
    if (has_pixels(&node->transparency))
        cx += tree_half_column() + s;
    for (int n = 0; n < node->mask_count; n++)
        if (tree_mask_has_pixels(node, n))
            cx += tree_half_column() + s;
    bool packed = false;
    const int width = get_input_cell_width(node, &packed);
    for (int n = 0; n < index; n++)
        if (tree_input_has_pixels(node, n))
            cx += width + (packed ? 0 : s);
    const int box = packed ? width : tree_small_box();
    const int a = tree_input_thumbnail_height(node, index, box);
    *rect = RECT{cx, y, cx + width, y + 2 * s + h + a};
    return true;
}

struct pass_context
{
    int mode;
    HDC dc;
    // The point to test, in layout coordinates, so it compares directly with browser_x and
    // browser_y.
    int px, py;
    // Used by the rectangle pass alone, together with index, where -1 means the main cell.
    image *target;
    int index;
    browser_pass_result *result;
    RECT clip; // painting: the part of the browser being drawn
};

// Whether a node placed at x, y can show in the painted area.  A splitter's connectors reach
// out to its branches, so it is always drawn.
bool tree_node_meets_clip(image *node, int x, int y, const RECT &clip)
{
    if (node->kind == image_kind_splitter)
        return true;
    // The size includes spacing around the cells, so a node just outside may be painted
    // needlessly, but one that shows is not skipped.
    return x < clip.right && y < clip.bottom && x + get_browser_node_width(node) > clip.left &&
           y + get_browser_node_height(node) > clip.top;
}

// Visits every node below img depth first; true stops.
bool tree_visit_browser_nodes(image *img, pass_context *pass)
{
    // Starts below img, so the root is never painted or hit. A parent is handled before its
    // children, and recursion goes as deep as the tree.
    for (int i = 0; i < img->child_count; i++)
    {
        image *node = img->children[i];
        if (!node)
            continue;
        switch (pass->mode)
        {
        case browser_pass_paint:
        {
            // Off-screen nodes of a long tree cost nothing to paint.
            const int x = node->browser_x - tree_scroll_offset(tree_view.scroll_x);
            const int y = node->browser_y - tree_scroll_offset(tree_view.scroll_y);
            if (tree_node_meets_clip(node, x, y, pass->clip))
                tree_paint_node(pass->dc, node, x, y);
            break;
        }
        case browser_pass_hit:
            if (tree_hit_node(node, node->browser_x, node->browser_y, pass->px, pass->py, pass->result))
                return true;
            break;
        default:
            // The walk stops at the target even when it has no such cell, so found can be false
            // although the image is in the tree.
            if (node == pass->target)
            {
                pass->result->found = tree_node_rect(node, pass->index, &pass->result->rect);
                pass->result->img = node;
                return true;
            }
            break;
        }
        if (tree_visit_browser_nodes(node, pass))
            return true;
    }
    return false;
}

void tree_set_bar(HWND bar, int range, int position)
{
    if (!bar)
        return;
    // The range is set without redrawing and the position with it, so the bar is drawn once.
    SetScrollRange(bar, SB_CTL, 0, std::max(range, 0), FALSE);
    SetScrollPos(bar, SB_CTL, position < 0 ? 0 : position, TRUE);
}

void tree_show_bar(HWND bar, bool on)
{
    if (bar)
        ShowWindow(bar, on ? SW_SHOW : SW_HIDE);
}

RECT tree_browser_client()
{
    RECT client{};
    if (image_browser_window)
        GetClientRect(image_browser_window, &client);
    return client;
}

// Shifts the scroll positions by as much as the current node sticks out of the view. The rectangle
// must be asked for before any change, since it depends on the present scroll.
void tree_bring_current_into_view()
{
    image *img = current_image;
    if (frame_shutting_down || !img || (tree_view.scroll_x == -1 && tree_view.scroll_y == -1))
        return;
    RECT r{};
    if (!get_browser_thumbnail_rect(img, -1, &r))
        return;
    const RECT client = tree_browser_client();
    const int s = tree_view.spacing, top = tree_view.tree_top;
    const int n = get_browser_node_width(img);
    // The right edge less the vertical bar and a margin. At a client width of 500, with a bar of
    // 16 and spacing 6, the limit is 478.
    const int limit = client.right - tree_vertical_bar_width() - s;
    if (tree_view.scroll_y != -1)
    {
        const int bottom_limit = client.bottom - tree_horizontal_bar_height() - s;
        if (r.top < top)
            tree_view.scroll_y += r.top - top;
        if (r.bottom > bottom_limit)
            tree_view.scroll_y += r.bottom - bottom_limit;
        tree_set_bar(tree_view.vertical_bar, tree_view.range_y, tree_view.scroll_y);
    }
    if (tree_view.scroll_x != -1)
    {
        // A node wider than the view cannot fit, so its left edge, with the main picture, is
        // brought to the margin.
        if (n > limit - client.left)
            tree_view.scroll_x += r.left - s;
        else
        {
            const int left = r.left;
            if (left < s)
                tree_view.scroll_x += left - s;
            // Scrolls just far enough: a node 150 wide at 400 ends at 550, so with a limit of 478
            // the view moves by 72.
            if (left + n > limit)
                tree_view.scroll_x += left + n - limit;
        }
        tree_set_bar(tree_view.horizontal_bar, tree_view.range_x, tree_view.scroll_x);
    }
}

} // namespace

void set_tree_view_metrics(int text_height, double zoom)
{
    tree_view_state &v = tree_view;
    v.text_height = text_height;
    v.button_size = 3 * text_height / 2;
    v.spacing = 3 * text_height / 8;
    v.line_width = 3 * text_height / 48 + 1;
    v.base_width = 6 * v.button_size;
    v.zoom = zoom > 0 ? zoom : 1.0;
    v.column_width = (int)std::lround(v.base_width * v.zoom);
}

int get_browser_caption_height(int base_height, double zoom)
{
    // The caption shrinks with the tree but does not grow: a base of 16 gives 8 at zoom 0.5 and
    // stays 16 at zoom 2.
    return (int)std::lround(zoom < 1 ? base_height * zoom : base_height);
}

void free_tree_view()
{
    for (pixel_buffer &m : tree_view.marks)
        free_pixel_buffer(&m);
    drop_browser_thumbnails();
}

// Frees every buffer before clearing the map. Pointers from get_browser_thumbnail are dead
// afterwards.
void drop_browser_thumbnails()
{
    for (auto &c : tree_thumbnail_cache())
        free_pixel_buffer(&c.second.thumbnail);
    tree_thumbnail_cache().clear();
}

const pixel_buffer *get_browser_thumbnail(image *img, int box)
{
    // Filed under the node but made from its effective image, so when that changes the entry is
    // remade in place.
    return tree_cached_thumbnail_of(img, box, img ? get_effective_image(img) : nullptr);
}

int get_input_cell_width(image *img, bool *packed)
{
    const int n = tree_count_input_cells(img);
    *packed = n > 3;
    // More than three inputs share the width of three half columns. With a column of 144, six
    // inputs get 432 / 12 = 36 each, while up to three get 72. The test also keeps n = 0 away from
    // the division.
    return n > 3 ? 3 * tree_column() / (2 * n) : tree_half_column();
}

int get_browser_node_width(image *img)
{
    if (!img)
        return 0;
    const int s = tree_view.spacing, step = s + tree_half_column();
    int width = s + tree_column();
    // Counts at most three steps for inputs, because further ones are packed into the same room.
    // With s 6 and a column of 144, two inputs and a mask give 150 + 3 * 78 = 384.
    width += std::min(tree_count_input_cells(img), 3) * step;
    if (has_pixels(&img->transparency))
        width += step;
    for (int n = 0; n < img->mask_count; n++)
        if (tree_mask_has_pixels(img, n))
            width += step;
    return width;
}

int get_browser_node_height(image *img)
{
    if (!img)
        return 0;
    int m = tree_main_thumbnail_height(img);
    for (int n = 0; n < img->input_count; n++)
        if (tree_input_has_pixels(img, n))
            m = std::max(m, tree_input_thumbnail_height(img, n, tree_small_box()));
    // One spacing more than the painted cell, which leaves the gap to the node below. A picture
    // 116 high with h 16 and s 6 takes 150.
    return tree_view.text_height + 3 * tree_view.spacing + m;
}

// Measures without placing: the widest of minimum, the node itself and its children side by side.
// A null image gives minimum.
int get_subtree_width(image *img, int minimum)
{
    if (!img)
        return minimum;
    int children = 0;
    for (int i = 0; i < img->child_count; i++)
        children += get_subtree_width(img->children[i], 0);
    return std::max({minimum, get_browser_node_width(img), children});
}

namespace
{

// Places the node and everything below it, and gives the width of that subtree (the node's own
// or its children's side by side, whichever is wider).  Widths come back up from the one walk:
// measuring each child's subtree again on the way down made a long chain cost its square.
int layout_subtree(image *img, int x, int y)
{
    if (!img)
        return 0;
    int row = y;
    int own = 0;
    // The root has no cell of its own: it restarts the extent and passes y on unchanged. Layout
    // from another node therefore widens the extent left by an earlier run.
    if (img == image_root)
    {
        tree_view.extent_x = x;
        tree_view.extent_y = y;
    }
    else
    {
        img->browser_x = x;
        img->browser_y = y;
        const int height = get_browser_node_height(img);
        own = get_browser_node_width(img);
        tree_view.extent_x = std::max(tree_view.extent_x, x + own);
        tree_view.extent_y = std::max(tree_view.extent_y, y + height);
        row = y + height;
    }
    int children = 0;
    // Each child starts where the subtrees before it end. Two leaves of widths 150 and 384 from x
    // = 6 land at 6 and 156, and the extent reaches 540.
    for (int i = 0; i < img->child_count; i++)
        children += layout_subtree(img->children[i], x + children, row);
    return std::max({0, own, children});
}

} // namespace

void layout_browser_node(image *img, int x, int y)
{
    layout_subtree(img, x, y);
}

// Lays out the tree, then runs one pass over it. x and y are client coordinates of the point to
// test. result may be null, and is reset even when the tree is empty. A paint pass never sets
// found, so it returns false.
bool run_browser_pass(int mode, HDC dc, int x, int y, image *img, int input_index, browser_pass_result *result)
{
    browser_pass_result ignored{};
    if (!result)
        result = &ignored;
    *result = browser_pass_result{};
    if (!image_root || image_root->child_count == 0)
        return false;
    // Worked out again because the zoom may have moved since the metrics were set, and layout,
    // painting and hit-testing read this width.
    tree_view.column_width = (int)std::lround(tree_view.base_width * tree_view.zoom);
    layout_browser_node(image_root, tree_view.spacing, tree_view.tree_top);
    pass_context pass{mode,
                      dc,
                      x + tree_scroll_offset(tree_view.scroll_x),
                      y + tree_scroll_offset(tree_view.scroll_y),
                      img,
                      input_index,
                      result,
                      RECT{INT_MIN / 2, INT_MIN / 2, INT_MAX / 2, INT_MAX / 2}};
    // The rectangle above is practically unbounded; for painting it narrows to what the device
    // context can show, which lets tree_node_meets_clip skip nodes.
    if (mode == browser_pass_paint && dc)
        GetClipBox(dc, &pass.clip);
    tree_visit_browser_nodes(image_root, &pass);
    return result->found;
}

void paint_tree_view(HDC dc)
{
    if (!image_root || image_root->child_count == 0)
        return;
    // Must come before the pass, which picks caption colours by these marks.
    mark_dependencies_of_current();
    tree_view.column_width = (int)std::lround(tree_view.base_width * tree_view.zoom);
    LOGFONTW font{};
    font.lfHeight = get_browser_caption_height(tree_view.caption_base_height, tree_view.zoom);
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    copy_text_limited(font.lfFaceName,
                      session.font_face_name[0] ? session.font_face_name
                                                : get_ui_font_face_name(session.font_face_index),
                      LF_FACESIZE - 1);
    tree_view.caption_font = CreateFontIndirectW(&font);
    const RECT client = tree_browser_client();
    const int s = tree_view.spacing;
    // Keeps nodes off the margins, the area above tree_top and the scroll bars. The pass reads
    // this clip back, so it also limits which nodes are painted.
    IntersectClipRect(dc, s, tree_view.tree_top, client.right - tree_vertical_bar_width() - s,
                      client.bottom - tree_horizontal_bar_height() - s);
    HGDIOBJ old_font = SelectObject(dc, tree_view.caption_font);
    run_browser_pass(browser_pass_paint, dc, 0, 0, nullptr, -1, nullptr);
    // The font must be out of the device context before it can be deleted.
    SelectObject(dc, old_font);
    SelectClipRgn(dc, nullptr);
    DeleteObject(tree_view.caption_font);
    tree_view.caption_font = nullptr;
    // Comes after the pass, when layout and painting have marked the entries in use. Layout
    // measures nodes outside the view too, so scrolling does not throw away their main thumbnails.
    tree_prune_thumbnail_cache();
}

// Returns 1 and the client rectangle of the main cell (-1) or an input cell, or 0 with *rect
// untouched. Each call lays out the whole tree.
int get_browser_thumbnail_rect(image *img, int input_index, RECT *rect)
{
    browser_pass_result result{};
    if (!img || !run_browser_pass(browser_pass_rect, nullptr, 0, 0, img, input_index, &result))
        return 0;
    *rect = result.rect;
    return 1;
}

bool is_thumbnail_visible(image *img)
{
    RECT r{};
    if (!get_browser_thumbnail_rect(img, -1, &r))
        return false;
    const RECT client = tree_browser_client();
    // The whole main cell must be inside the client area; one that is partly cut off counts as not
    // visible.
    return r.left >= 0 && r.right <= client.right && r.top >= 0 && r.bottom <= client.bottom;
}

bool is_browser_scrollable()
{
    // Looks at the horizontal axis alone; a tree that scrolls just vertically gives false.
    return current_image && tree_view.scroll_x != -1;
}

// Measures the tree, decides on the bars, starts the scroll positions afresh and then brings the
// current image into view.
void relayout_browser()
{
    if (!image_browser_window)
        return;
    if (tree_view.hooks.update_buttons)
        tree_view.hooks.update_buttons();
    tree_view_state &v = tree_view;
    v.layouts_made++;
    v.column_width = (int)std::lround(v.base_width * v.zoom);
    const int s = v.spacing, h = v.text_height;
    v.extent_x = v.extent_y = 0;
    // Laid out from s and not from tree_top, since height below already leaves tree_top out. The
    // next pass places the nodes again at their real top.
    if (image_root)
        layout_browser_node(image_root, s, s);
    const RECT client = tree_browser_client();
    const int width = client.right - client.left - 2 * s;
    // Room for a bar is held back on each axis whether or not the other has one, so one test per
    // axis settles it. A client 600 wide with s 6 and h 16 gives a width of 588: an extent over
    // 572 scrolls, and one of 700 gets a range of 128.
    const bool horizontal = v.extent_x > width - h;
    v.range_x = horizontal ? h + v.extent_x - width : 0;
    // Both positions must be settled before tree_bring_current_into_view, which tells from -1 that
    // an axis has no bar.
    v.scroll_x = horizontal ? 0 : -1;
    const int height = client.bottom - s - v.tree_top;
    const bool vertical = v.extent_y > height - h;
    v.range_y = vertical ? h + v.extent_y - height : 0;
    v.scroll_y = vertical ? 0 : -1;
    tree_show_bar(v.horizontal_bar, horizontal);
    tree_show_bar(v.vertical_bar, vertical);
    tree_set_bar(v.horizontal_bar, v.range_x, 0);
    tree_set_bar(v.vertical_bar, v.range_y, 0);
    if (v.hooks.show_align_left)
        v.hooks.show_align_left(horizontal);
    if (!frame_shutting_down && current_image && (horizontal || vertical))
        tree_bring_current_into_view();
    InvalidateRect(image_browser_window, nullptr, TRUE);
}

void scroll_browser_to_current()
{
    if (!image_browser_window)
        return;
    tree_bring_current_into_view();
}

void save_browser_scroll()
{
    // A saved -1 records that the axis had no bar, and restore_browser_scroll then leaves that
    // axis alone.
    tree_view.saved_scroll_x = tree_view.scroll_x;
    tree_view.saved_scroll_y = tree_view.scroll_y;
}

void restore_browser_scroll()
{
    bool wrote = false;
    if (tree_view.saved_scroll_x != -1 && tree_view.saved_scroll_x != tree_view.scroll_x)
    {
        tree_view.scroll_x = tree_view.saved_scroll_x;
        tree_set_bar(tree_view.horizontal_bar, tree_view.range_x, tree_view.scroll_x);
        wrote = true;
    }
    if (tree_view.saved_scroll_y != -1 && tree_view.saved_scroll_y != tree_view.scroll_y)
    {
        tree_view.scroll_y = tree_view.saved_scroll_y;
        tree_set_bar(tree_view.vertical_bar, tree_view.range_y, tree_view.scroll_y);
        wrote = true;
    }
    if (wrote)
        relayout_browser();
}

// Works out the new position from a scroll bar code, keeps it within 0 and range, and repaints if
// it moved. The horizontal codes have the same values as the vertical ones, so one switch serves
// both.
void scroll_browser(bool vertical, int code, int thumb_position)
{
    int &position = vertical ? tree_view.scroll_y : tree_view.scroll_x;
    const int range = vertical ? tree_view.range_y : tree_view.range_x;
    const int w = tree_column();
    const int old = position;
    int next = position < 0 ? 0 : position;
    switch (code)
    {
    // A line is one column width on either axis, and a page is four.
    case SB_LINEUP: next -= w; break;
    case SB_LINEDOWN: next += w; break;
    case SB_PAGEUP: next -= 4 * w; break;
    case SB_PAGEDOWN: next += 4 * w; break;
    // Acts when the thumb is released; tracking codes fall to the default and leave the position
    // as it is.
    case SB_THUMBPOSITION: next = thumb_position; break;
    case SB_TOP: next = 0; break;
    case SB_BOTTOM: next = range; break;
    default: break;
    }
    // With a column of 144, a line down from 100 in a range of 128 asks for 244 and stops at 128.
    next = std::clamp(next, 0, std::max(range, 0));
    if (next == old)
        return;
    position = next;
    tree_set_bar(vertical ? tree_view.vertical_bar : tree_view.horizontal_bar, range, next);
    if (image_browser_window)
        InvalidateRect(image_browser_window, nullptr, TRUE);
}

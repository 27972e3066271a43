/*
 * Prints test images to PDF files through the headless backend, then renders the pages and checks
 * pixels, page counts and messages. Most tests let prepare build a print_state from a settings
 * line, and print_image takes it from there: it asks the hooked dialog for path, queue and copies
 * and writes the document. The batch test goes through run_print instead, between reset_print_job
 * and end_print_job, with batch_running telling whether a batch is on. The first two tests print
 * nothing and check the settings line and the size arithmetic alone.
 */
#include "print/print_job.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "color/color_settings.h"
#include "color/profile_store.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/folders.h"
#include "foundation/strings.h"
#include "platform/backend/headless.h"
#include "platform/print/print_dialog.h"
#include "platform/unicode.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/print/print_pdf.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_buffer.h"

namespace
{

// What the hooked print dialog answers, and how often it was asked. The hook keeps a pointer to
// the fixture's object, so a test can change the path or the copies between two jobs. The test
// that sets a queue finds its document there, although path is filled in too.
struct print_answer
{
    std::u16string path, queue;
    int copies = 1;
    int asked = 0;
    int result = print_dialog_accepted;
};

int answer_print_job_dialog(print_dialog *dialog, void *context)
{
    print_answer *a = static_cast<print_answer *>(context);
    a->asked++;
    dialog->path = a->path;
    dialog->queue = a->queue;
    dialog->copies = a->copies;
    return a->result;
}

void fill_print_quadrants(pixel_buffer *b, const uint32_t colors[4]) // top-left, top-right, bottom-left, bottom-right
{
    for (int y = 0; y < b->height; y++)
        for (int x = 0; x < b->width; x++)
        {
            // Row 0 is the bottom line of the image, so the upper half has the larger y.
            const bool top = y >= b->height / 2, right = x >= b->width / 2;
            const uint32_t c = colors[(top ? 0 : 2) + (right ? 1 : 0)];
            uint8_t *p = b->rows[y] + 3 * x;
            // Colors are 0xRRGGBB and the pixel bytes run blue, green, red: 0xFF0000 is stored as
            // 0, 0, 255.
            p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16);
        }
}

// Dark pixels in a box of a rendered page.
bool has_ink(const pdf_page_image &page, int x0, int y0, int x1, int y1)
{
    // The box leaves out x1 and y1. A pixel is ink when its three channels add up to less than
    // 200, so black text counts, while pure red or blue (255) and the pale gray 230 (690) do not.
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            if ((page.at(x, y) >> 16) + (page.at(x, y) >> 8 & 0xFF) + (page.at(x, y) & 0xFF) < 200)
                return true;
    return false;
}

// Gives each test its own settings folder and a dialog that answers with job.pdf in that folder.
class print_job : public image_tree_test
{
protected:
    temp_folder folder;
    print_answer answer;
    // Taken when the fixture is constructed, before SetUp changes the folder, so TearDown can put
    // it back.
    std::u16string saved_settings = settings_folder;
    void SetUp() override
    {
        image_tree_test::SetUp();
        ASSERT_FALSE(set_settings_folder(folder.wide().c_str()));
        answer.path = folder.wide_file("job.pdf");
        headless_set_print_dialog_hook(answer_print_job_dialog, &answer);
        // This is global state; a blank one keeps the printer of an earlier test out of this one.
        printer_setup = print_setup{};
    }
    void TearDown() override
    {
        // A failed ASSERT can leave a test in the middle of a batch, and the flag must not reach
        // the next test.
        batch_running = 0;
        set_settings_folder(saved_settings.c_str());
        image_tree_test::TearDown();
    }
    std::string pdf() const { return folder.file("job.pdf"); }
    // A state over the buffer, set up like the window: the printer, the line, the layout pass.
    void prepare(print_state *state, const pixel_buffer *input, const std::u16string &line)
    {
        // The order counts: the defaults come before the line, which then replaces the keys it
        // names, and the rotation and layout passes come last because they work from the loaded
        // settings.
        state->input = input;
        set_print_defaults(state);
        // A failed ASSERT returns from prepare but not from the test that called it.
        ASSERT_EQ(setup_printer(state), outcome::ok);
        arg_list args;
        split_args(&args, line.c_str());
        load_print_settings(state, args.count, args.tokens);
        update_print_rotation(state);
        // The page range needs the tile counts from the line: htile 2 and vtile 2 give sheets 1 to
        // 4.
        state->first_page = 1;
        state->last_page = state->settings.htile * state->settings.vtile;
        update_print_layout_values(state);
    }
};

} // namespace

TEST_F(print_job, the_command_line_and_its_keys)
{
    test_buffer image(pixel_type_rgb24, 101, 51);
    print_state state;
    state.input = image.get();
    set_print_defaults(&state);
    // The trc setting is an index into this list, but the line carries the name, so a name missing
    // from the list falls back to 0, "None".
    state.curves = {u"None", u"a.cc", u"b.curve"};
    // Corners are written as fractions of the last pixel's index: 10 / 100 = 0.1 and 60 / 100 =
    // 0.6 across, 5 / 50 = 0.1 and 50 / 50 = 1 down.
    state.x0 = 10, state.y0 = 5, state.x1 = 60, state.y1 = 50;
    // Texts in the line stand between double prime characters, so plain quotes inside the caption
    // pass through unchanged.
    copy_text(u"My \"caption\"", state.settings.caption, print_text_size);
    state.settings.trc = 2;
    state.settings.units = 2;
    EXPECT_EQ(format_print_settings(&state),
              u"print 0 cx0 0.1 cy0 0.1 cx1 0.6 cy1 1 scaletofit 1 htile 1 vtile 1 orientation1 2 "
              u"mirror 0 units 2 halign 1 valign 1 lmargin 0 rmargin 0 tmargin 0 bmargin 0 "
              u"overlap 0.125 ww 8 hh 10 profilename \u2033\u2033 caption \u2033My \"caption\"\u2033 "
              u"intent 0 trc \u2033b.curve\u2033 display 1 sync_scroll 1 auto_preview 1");
    const struct
    {
        const char16_t *line;
        int trc, x0, y1;
    } cases[] = {
        {u"print 0 trc None", 0, 0, 50},
        {u"print 0 trc gone.curve", 0, 0, 50},
        {u"print 0 trc a.cc cx0 0.5", 1, 50, 50},
        {u"print 0 trc \u2033b.curve\u2033 cy1 0.5", 2, 0, 25},
    };
    // One state takes all the lines in turn, so a key that is left out must not keep its last
    // value: x0 is 50 after the third line and 0 again after the fourth.
    for (const auto &c : cases)
    {
        SCOPED_TRACE(utf16_to_utf8(c.line));
        arg_list args;
        split_args(&args, c.line);
        load_print_settings(&state, args.count, args.tokens);
        EXPECT_EQ(state.settings.trc, c.trc);
        EXPECT_EQ(state.x0, c.x0);
        EXPECT_EQ(state.y1, c.y1);
        EXPECT_EQ(state.x1, 100) << "no corners: the whole input";
    }
    // A one-pixel image has only the fraction 0; large images keep every pixel.
    test_buffer thin(pixel_type_rgb24, 1, 1), wide(pixel_type_gray8, 30001, 2);
    state.input = thin.get();
    // With one pixel the last index is 0, and the fraction would be 0 / 0 without a case of its
    // own.
    state.x0 = state.x1 = state.y0 = state.y1 = 0;
    EXPECT_NE(format_print_settings(&state).find(u"cx1 0 cy1 0 "), std::u16string::npos);
    state.input = wide.get();
    // The fraction is 29999 / 30000 = 0.99996667. Written with four decimals it would become 1 and
    // read back as pixel 30000.
    state.x0 = 29999;
    const std::u16string line = format_print_settings(&state);
    arg_list args;
    split_args(&args, line.c_str());
    parse_print_settings(args.count, args.tokens, &state);
    EXPECT_EQ(state.x0, 29999);
}

TEST_F(print_job, sheets_margins_and_sizes)
{
    // No printer is set up here; the metrics are typed in for a letter sheet at 300 dots per inch.
    print_state state;
    state.metrics.dpi_x = state.metrics.dpi_y = 300;
    state.metrics.paper_width = 8.5, state.metrics.paper_height = 11;
    state.metrics.left_unprintable = state.metrics.right_unprintable = 0.25;
    state.metrics.top_unprintable = state.metrics.bottom_unprintable = 0.25;
    state.settings.htile = 2;
    state.settings.overlap = 0.125;
    update_print_totals(&state);
    // Two sheets of 8.5 make 17; the seam loses the unprintable 0.25 on both sides and the overlap
    // of 0.125, which leaves 16.375.
    EXPECT_DOUBLE_EQ(state.metrics.total_paper_width, 16.375);

    state.settings.lmargin = 0.1, state.settings.rmargin = 20, state.settings.tmargin = -3;
    state.settings.overlap = 2;
    clamp_print_margins(&state);
    // Margins are held between the unprintable strip and the paper width, so 0.1 and -3 rise to
    // 0.25 and 20 falls to 8.5. The overlap is held between 0 and 1.
    EXPECT_EQ(state.settings.lmargin, 0.25);
    EXPECT_EQ(state.settings.rmargin, 8.5);
    EXPECT_EQ(state.settings.tmargin, 0.25);
    EXPECT_EQ(state.settings.overlap, 1);
    state.settings.overlap = -1;
    clamp_print_margins(&state);
    EXPECT_EQ(state.settings.overlap, 0);

    int64_t pw = 0, ph = 0;
    bool too_big = false, one_to_one = false;
    state.settings.scaletofit = 2;
    compute_printed_size(&state, 3000, 2000, 300, 2400, 3150, &pw, &ph, &too_big, &one_to_one);
    // 3000 x 2000 does not go into the box of 2400 x 3150, so both sides shrink by 2400 / 3000 =
    // 0.8 to 2400 x 1600. Fitting the page, as in mode 1 below, scales in any case and does not
    // report the image as too big.
    EXPECT_TRUE(too_big);
    EXPECT_EQ(pw, 2400);
    EXPECT_EQ(ph, 1600);
    state.settings.scaletofit = 1;
    compute_printed_size(&state, 3000, 2000, 300, 2400, 3150, &pw, &ph, &too_big, &one_to_one);
    EXPECT_FALSE(too_big);
    compute_printed_size(&state, 30, 20, 300, 2400, 3150, &pw, &ph, &too_big, &one_to_one);
    // Fitting also enlarges: 30 pixels become 2400 dots, a factor of 80, so this is not one to
    // one.
    EXPECT_EQ(pw, 2400);
    EXPECT_FALSE(one_to_one);
    state.settings.scaletofit = 0;
    compute_printed_size(&state, 30, 20, 300, 2400, 3150, &pw, &ph, &too_big, &one_to_one);
    // Image and printer both have 300 dots per inch, so each pixel gets one dot.
    EXPECT_TRUE(one_to_one);
    compute_printed_size(&state, 30, 20, 301, 2400, 3150, &pw, &ph, &too_big, &one_to_one);
    EXPECT_FALSE(one_to_one) << "one dot per inch more is stretched";
}

TEST_F(print_job, fit_page_fills_the_box_on_one_pdf_page)
{
    test_buffer image(pixel_type_rgb24, 3000, 2000, 300);
    // One color all over, so the check does not depend on which way the image is turned.
    const uint32_t blue[4] = {0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF};
    fill_print_quadrants(image.get(), blue);
    print_state state;
    prepare(&state, image.get(), u"print 0");
    EXPECT_EQ(state.rotated, 1) << "a landscape image turns on portrait paper";
    ASSERT_FALSE(print_image(&state));
    EXPECT_EQ(answer.asked, 1);
    ASSERT_EQ(count_pdf_file_pages(pdf()), 1);
    pdf_page_image page;
    ASSERT_TRUE(render_pdf_page(pdf(), 1, folder.path, &page));
    // The rendered page covers the whole sheet: 8.5 * 300 = 2550 dots.
    ASSERT_EQ(page.width, 2550);
    // Printable area from (75, 75); the box 2100 x 3150 at (150, 0) in it.
    EXPECT_EQ(page.at(226, 77), 0x0000FFu);
    // Turned, the image is 2000 x 3000 and grows by 3150 / 3000 = 1.05 to 2100 x 3150. It spans x
    // from 75 + 150 = 225 to 2325 and ends at y = 75 + 3150 = 3225. The probes stand one or two
    // dots away from those edges, so a slightly soft edge in the rendering does no harm.
    EXPECT_EQ(page.at(2323, 3223), 0x0000FFu);
    EXPECT_EQ(page.at(223, 1000), 0xFFFFFFu);
    EXPECT_EQ(page.at(2327, 1000), 0xFFFFFFu);
}

TEST_F(print_job, tiles_page_ranges_copies_and_the_caption)
{
    test_buffer image(pixel_type_rgb24, 200, 200, 300);
    const uint32_t colors[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
    fill_print_quadrants(image.get(), colors);
    answer.copies = 2;
    print_state state;
    prepare(&state, image.get(), u"print 0 htile 2 vtile 2 orientation1 0 caption CAPTION");
    // Set after prepare, which has just put the range at 1 to 4.
    state.first_page = 2, state.last_page = 3;
    ASSERT_FALSE(print_image(&state));
    ASSERT_EQ(count_pdf_file_pages(pdf()), 4);
    // Sheets are numbered across first, so 2 is the top right quadrant and 3 the bottom left.
    // Copies repeat the whole range instead of doubling each sheet.
    const uint32_t expected[4] = {0x00FF00, 0x0000FF, 0x00FF00, 0x0000FF}; // sheets 2, 3, 2, 3
    for (int p = 0; p < 4; p++)
    {
        SCOPED_TRACE(p);
        pdf_page_image page;
        ASSERT_TRUE(render_pdf_page(pdf(), p + 1, folder.path, &page));
        EXPECT_EQ(page.at(1275, 1575), expected[p]);
        EXPECT_FALSE(has_ink(page, 75, 75, 500, 130)) << "the caption is on sheet 1 only";
    }

    // A sheet 1 without image still carries the caption; sheets with nothing print nothing.
    print_state small;
    // Both jobs read the same answer object, so the two copies of the first job must be taken
    // back.
    answer.copies = 1;
    prepare(&small, image.get(),
            u"print 0 htile 2 vtile 2 orientation1 0 scaletofit 3 ww 1 hh 1 halign 2 valign 2 caption CAPTION");
    ASSERT_FALSE(print_image(&small));
    // The small box sits in a corner of the tiled area and touches a single sheet. That sheet and
    // sheet 1 with its caption make two pages; the other two sheets have nothing to show.
    ASSERT_EQ(count_pdf_file_pages(pdf()), 2);
    pdf_page_image first;
    ASSERT_TRUE(render_pdf_page(pdf(), 1, folder.path, &first));
    EXPECT_TRUE(has_ink(first, 75, 75, 500, 130));
    EXPECT_EQ(first.at(1275, 1575), 0xFFFFFFu);
}

TEST_F(print_job, a_turned_caption_runs_up_the_right_edge_and_image_dimensions_keep_pixels)
{
    test_buffer image(pixel_type_rgb24, 30, 20, 300);
    // Green changes by 7 from column to column and by 13 from row to row, so a shift by one pixel,
    // a flip or a resampling shows up in the exact comparison below.
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 30; x++)
            image.b.rows[y][3 * x + 1] = uint8_t((x * 7 + y * 13) & 0xFF);
    print_state state;
    prepare(&state, image.get(), u"print 0 scaletofit 0 orientation1 0");
    ASSERT_FALSE(print_image(&state));
    pdf_page_image page;
    ASSERT_TRUE(render_pdf_page(pdf(), 1, folder.path, &page));
    // (2400 - 30) / 2 across, (3150 - 20) / 2 down in the printable area; row 19 is the top line.
    EXPECT_EQ(page.at(1270, 1650) & 0xFF00FF, 0u) << "the image lies where it belongs";
    // The extracted raster covers the printable area, 2400 dots wide, without the strip of 75
    // around it. The image starts at (1185, 1565) here but at (1260, 1640) on the rendered page,
    // where the probe above lies ten dots inside it.
    ASSERT_TRUE(extract_pdf_page_raster(pdf(), 1, folder.path, &page));
    ASSERT_EQ(page.width, 2400);
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 30; x++)
            ASSERT_EQ(page.at(1185 + x, 1565 + 19 - y), uint32_t((x * 7 + y * 13) & 0xFF) << 8) << x << "," << y;

    test_buffer pale(pixel_type_rgb24, 30, 20, 300);
    // 90 bytes are the 30 pixels of a row. The gray is pale enough not to count as ink, so has_ink
    // finds the caption and not the image.
    for (int y = 0; y < 20; y++)
        std::memset(pale.b.rows[y], 230, 90);
    print_state turned;
    prepare(&turned, pale.get(), u"print 0 orientation1 1 caption CAPTION");
    ASSERT_FALSE(print_image(&turned));
    ASSERT_TRUE(render_pdf_page(pdf(), 1, folder.path, &page));
    EXPECT_FALSE(has_ink(page, 75, 75, 500, 130));
    // The strip is the last 100 dots before the printable right edge at 2400 + 75, down to the
    // printable bottom at 3150 + 75, where the turned caption begins.
    EXPECT_TRUE(has_ink(page, 2300 + 75, 2000, 2400 + 75, 3150 + 75));
}

// A batch: one dialog, one document of every print; a failing print is told at the end.
TEST_F(print_job, a_batch_prints_one_document)
{
    batch_running = 1;
    reset_print_job();
    for (int i = 0; i < 3; i++)
    {
        image *source = top();
        // Widths of 40, 41 and 42 tell the three outputs apart, so a copy of the wrong input is
        // noticed.
        ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_gray8, 40 + i, 30, 300));
        image *print = after(source, u"Print");
        arg_list args;
        split_args(&args, u"print 0 orientation1 0");
        EXPECT_EQ(run_print(source, print, args.count, args.tokens), 0);
        EXPECT_EQ(print->output.width, 40 + i) << "the output is the input's copy";
    }
    // Cleared before end_print_job, which closes the shared document and reports failures once the
    // batch is over.
    batch_running = 0;
    message_capture messages;
    end_print_job();
    EXPECT_EQ(answer.asked, 1);
    EXPECT_EQ(count_pdf_file_pages(pdf()), 3);
    EXPECT_TRUE(messages.texts.empty());
    // The device context is shared by the prints of the batch, and end_print_job gives it up.
    EXPECT_EQ(printer_setup.dc, nullptr);

    // Outside a batch the run entry asks for no printer and copies its input.
    image *source = top();
    ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_rgb24, 5, 5, 300));
    image *print = after(source, u"Print");
    arg_list args;
    split_args(&args, u"print 0");
    EXPECT_EQ(run_print(source, print, args.count, args.tokens), 0);
    // Still 1 from the batch above: this run has opened no dialog.
    EXPECT_EQ(answer.asked, 1);
    EXPECT_EQ(print->output.width, 5);

    // A print the printer refuses is counted and reported once the batch has ended.
    batch_running = 1;
    reset_print_job();
    // The folder "missing" does not exist, so the document cannot be created there.
    answer.path = folder.wide_file("missing/job.pdf");
    // The run still returns 0, so one failed print does not stop a batch; the failure appears in
    // the count at the end.
    EXPECT_EQ(run_print(source, print, args.count, args.tokens), 0);
    batch_running = 0;
    end_print_job();
    ASSERT_FALSE(messages.texts.empty());
    EXPECT_EQ(messages.texts.back(), u"Error: Images not printed in the batch: 1");
}

TEST_F(print_job, a_queue_gets_the_document)
{
    private_print_queue queue("lumora_test");
    // Without a private scheduler there is nothing to print to, so the test is skipped and not
    // failed.
    if (!queue.ready)
        GTEST_SKIP() << "no private print scheduler could start here";
    test_buffer image(pixel_type_rgb24, 300, 200, 300);
    const uint32_t red[4] = {0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000};
    fill_print_quadrants(image.get(), red);
    answer.queue = u"lumora_test";
    answer.copies = 2;
    print_state state;
    prepare(&state, image.get(), u"print 0");
    ASSERT_FALSE(print_image(&state));
    // The scheduler works in its own time, so the output may not exist yet when print_image
    // returns.
    ASSERT_TRUE(queue.wait_for_output());
    EXPECT_EQ(count_pdf_file_pages(queue.output), 2);
    pdf_page_image page;
    // Page 2 is the second copy, which shows that the copies reach the queue with their content.
    ASSERT_TRUE(render_pdf_page(queue.output, 2, folder.path, &page));
    EXPECT_EQ(page.at(1275, 1650), 0xFF0000u);
}

// A printer profile: the job converts to it (intent 4, relative colorimetric with black point
// compensation) as lcms2's transicc does; a profile that is not there fails before any page.
TEST_F(print_job, a_printer_profile_converts_the_pixels_and_a_missing_one_fails_the_job)
{
    const std::string colors = folder.file("colors");
    std::filesystem::create_directories(colors);
    cmsCIExyY white = {0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve *gamma = cmsBuildGamma(nullptr, 2.2);
    // One curve serves all three channels, so it is freed once.
    cmsToneCurve *curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE wide = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsMLU *description = cmsMLUalloc(nullptr, 1);
    // The settings line asks for the profile by this description, not by its file name
    // printer.icc.
    cmsMLUsetASCII(description, "en", "US", "Test Printer RGB");
    cmsWriteTag(wide, cmsSigProfileDescriptionTag, description);
    const std::string profile = colors + "/printer.icc";
    ASSERT_TRUE(cmsSaveProfileToFile(wide, profile.c_str()));
    cmsMLUfree(description);
    cmsCloseProfile(wide);
    cmsFreeToneCurve(gamma);
    const std::u16string saved_system = system_color_folder, saved_user = user_color_folder;
    set_color_folders(utf8_to_utf16(colors.c_str()).c_str(), nullptr);
    const int32_t saved_enabled = color_settings.enabled;
    // With colour management off the profile name would be ignored, as the next test shows.
    color_settings.enabled = 1;

    test_buffer image(pixel_type_rgb24, 30, 20, 300);
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 30; x++)
            image.b.rows[y][3 * x] = 50, image.b.rows[y][3 * x + 1] = 100, image.b.rows[y][3 * x + 2] = 200;
    print_state state;
    prepare(&state, image.get(), u"print 0 scaletofit 0 orientation1 0 intent 4 profilename \u2033Test Printer RGB\u2033");
    ASSERT_FALSE(print_image(&state));
    pdf_page_image page;
    ASSERT_TRUE(extract_pdf_page_raster(pdf(), 1, folder.path, &page));
    // The image has one color, so a pixel ten dots inside its corner at (1185, 1565) stands for
    // all of it.
    const uint32_t printed = page.at(1185 + 10, 1565 + 10);
    // transicc gets the color as red, green, blue, the reverse of the byte order in the buffer; -t
    // 1 and -b match intent 4 of the job.
    const std::string reference = print_pdf_command_output("echo '200 100 50' | transicc -i '*sRGB' -o '" + profile +
                                                           "' -t 1 -b -n 2>/dev/null");
    double r = -1, g = -1, b = -1;
    // Skips whatever comes before the first digit, so sscanf starts at the three numbers.
    const size_t at = reference.find_first_of("0123456789");
    ASSERT_NE(at, std::string::npos) << reference;
    ASSERT_EQ(std::sscanf(reference.c_str() + at, "%lf %lf %lf", &r, &g, &b), 3) << reference;
    EXPECT_NEAR(double(printed >> 16), r, 1);
    EXPECT_NEAR(double(printed >> 8 & 255), g, 1);
    EXPECT_NEAR(double(printed & 255), b, 1);

    // The earlier job left its file here; without removing it the check that a failed job writes
    // none would mean nothing.
    std::filesystem::remove(pdf());
    message_capture messages;
    print_state missing;
    prepare(&missing, image.get(), u"print 0 profilename Nowhere");
    EXPECT_TRUE(print_image(&missing));
    EXPECT_EQ(messages.texts, std::vector<std::u16string>{u"Error: Cannot read printer profile: Nowhere"});
    EXPECT_FALSE(std::filesystem::exists(pdf()));

    color_settings.enabled = saved_enabled;
    set_color_folders(saved_system.c_str(), saved_user.c_str());
}

// Without a printer profile the printer gets sRGB: an image in a wide-gamut profile is converted
// from it as lcms2's transicc does; with colour management off its numbers go as they are.
TEST_F(print_job, without_a_printer_profile_the_page_is_srgb_and_off_sends_the_numbers)
{
    cmsCIExyY white = {0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries = {{0.7347, 0.2653, 1.0}, {0.1152, 0.8264, 1.0}, {0.1566, 0.0177, 1.0}};
    cmsToneCurve *gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve *curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE wide = cmsCreateRGBProfile(&white, &primaries, curves);
    const std::string profile = folder.file("wide.icc");
    // The same profile is needed twice: as a file for transicc and as bytes to embed in the image.
    ASSERT_TRUE(cmsSaveProfileToFile(wide, profile.c_str()));
    cmsUInt32Number size = 0;
    // The first call, without a buffer, gives the size in bytes; the second one below fills the
    // vector.
    ASSERT_TRUE(cmsSaveProfileToMem(wide, nullptr, &size));
    std::vector<uint8_t> bytes(size);
    ASSERT_TRUE(cmsSaveProfileToMem(wide, bytes.data(), &size));
    cmsCloseProfile(wide);
    cmsFreeToneCurve(gamma);

    test_buffer image(pixel_type_rgb24, 30, 20, 300);
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 30; x++)
            image.b.rows[y][3 * x] = 50, image.b.rows[y][3 * x + 1] = 100, image.b.rows[y][3 * x + 2] = 200;
    ASSERT_FALSE(set_pixel_buffer_profile(&image.b, bytes.data(), int32_t(size)));
    const std::string reference =
        print_pdf_command_output("echo '200 100 50' | transicc -i '" + profile + "' -o '*sRGB' -t 1 -n 2>/dev/null");
    double r = -1, g = -1, b = -1;
    const size_t at = reference.find_first_of("0123456789");
    ASSERT_NE(at, std::string::npos) << reference;
    ASSERT_EQ(std::sscanf(reference.c_str() + at, "%lf %lf %lf", &r, &g, &b), 3) << reference;
    // The conversion must show: a wide-gamut orange is not the same numbers in sRGB.
    ASSERT_GT(std::abs(r - 200) + std::abs(g - 100) + std::abs(b - 50), 6);

    const int32_t saved_enabled = color_settings.enabled;
    const struct
    {
        int32_t enabled;
        const char16_t *line;
        double r, g, b;
    } cases[] = {
        {1, u"print 0 scaletofit 0 orientation1 0", r, g, b},
        // A profile and intent that colour management off must ignore.
        {0, u"print 0 scaletofit 0 orientation1 0 intent 2 profilename Nowhere", 200, 100, 50},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.enabled);
        // Set before prepare, so that loading the settings and printing both see the same state.
        color_settings.enabled = c.enabled;
        std::filesystem::remove(pdf());
        print_state state;
        prepare(&state, image.get(), c.line);
        // In the second case the name Nowhere would fail the job if it were looked up, as in the
        // test before.
        ASSERT_FALSE(print_image(&state));
        pdf_page_image page;
        ASSERT_TRUE(extract_pdf_page_raster(pdf(), 1, folder.path, &page));
        const uint32_t printed = page.at(1185 + 10, 1565 + 10);
        EXPECT_NEAR(double(printed >> 16), c.r, 1);
        EXPECT_NEAR(double(printed >> 8 & 255), c.g, 1);
        EXPECT_NEAR(double(printed & 255), c.b, 1);
    }
    color_settings.enabled = saved_enabled;
}

// The print dialog without a screen: what it proposes, what the user's answer makes of it, and
// the printer DC of an accepted file choice, each page once per copy.
#include "platform/print/print_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/backend/headless.h"
#include "platform/unicode.h"
#include "platform/win/win.h"
#include "platform/win/win_print.h"
#include "tests/support/temp_folder.h"

namespace
{

// Works in both directions: result, path and copies are what the simulated user answers, while the
// proposed fields are filled by the hook with what the dialog offered.
struct user_answer
{
    int result = print_dialog_accepted;
    std::u16string path; // empty: the proposed one is kept
    int copies = 1;
    std::u16string proposed_path;
    int proposed_copies = 0;
};

int answer_print_dialog(print_dialog *dialog, void *context)
{
    user_answer *a = (user_answer *)context;
    // The proposal is saved first, because the lines below write the answer into the same fields.
    a->proposed_path = dialog->path;
    a->proposed_copies = dialog->copies;
    if (!a->path.empty())
        dialog->path = a->path;
    // Written without a test, unlike the path, so that an answer of 0 copies reaches the dialog as
    // well.
    dialog->copies = a->copies;
    return a->result;
}

// Page objects of a PDF written without object streams.
int count_pdf_pages(const std::string &text)
{
    int pages = 0;
    // The search text is also the start of "/Type /Pages", the node that groups the pages.
    // Comparing 12 characters tells them apart: a match with the final s adds 0, any other adds 1.
    for (size_t at = text.find("/Type /Page"); at != std::string::npos; at = text.find("/Type /Page", at + 1))
        pages += text.compare(at, 12, "/Type /Pages") != 0;
    return pages;
}

// Prints a document of two pages; the answer of EndDoc.
int print_two_pages(HDC dc)
{
    DOCINFOW info{sizeof(DOCINFOW), u"Two", nullptr, nullptr, 0};
    // Returns before any page when the document cannot start, so the caller sees SP_ERROR for a
    // bad path.
    if (StartDocW(dc, &info) <= 0)
        return SP_ERROR;
    for (int page = 0; page < 2; page++)
    {
        StartPage(dc);
        TextOutW(dc, 10, 10, u"page", 4);
        EndPage(dc);
    }
    return EndDoc(dc);
}

class print_dialog_test : public testing::Test
{
protected:
    // The hook is global and holds a pointer to an answer local to the test, so it is removed
    // after each test as well as before.
    void SetUp() override { headless_reset(); }
    void TearDown() override { headless_reset(); }
};

} // namespace

TEST_F(print_dialog_test, proposes_the_document_and_takes_the_answer)
{
    print_dialog_request request;
    request.document = u"ICC Profiles";
    print_dialog dialog{};
    EXPECT_EQ(run_print_dialog(&request, &dialog), print_dialog_cancelled) << "nobody answers";

    user_answer answer;
    headless_set_print_dialog_hook(answer_print_dialog, &answer);
    answer.copies = 2;
    EXPECT_EQ(run_print_dialog(&request, &dialog), print_dialog_accepted);
    EXPECT_EQ(answer.proposed_path, u"ICC Profiles.pdf");
    EXPECT_EQ(answer.proposed_copies, 1);
    EXPECT_EQ(dialog.copies, 2);
    EXPECT_TRUE(dialog.queue.empty());

    // Accepting with no copies leaves nothing to print and counts as cancelled.
    answer.copies = 0;
    EXPECT_EQ(run_print_dialog(&request, &dialog), print_dialog_cancelled) << "no copies";
    // Back to one copy, so the next result is due to the failure alone and not to the zero copies.
    answer = user_answer{};
    answer.result = print_dialog_failed;
    EXPECT_EQ(run_print_dialog(&request, &dialog), print_dialog_failed);
}

TEST_F(print_dialog_test, a_pdf_file_gets_each_page_once_per_copy_and_an_abort_leaves_none)
{
    temp_folder folder;
    const std::string path = folder.file("summary.pdf");
    print_dialog_request request;
    print_dialog dialog{&request, u"", utf8_to_utf16(path), 3, {}};
    HDC dc = create_print_dialog_dc(&dialog, 72);
    ASSERT_NE(dc, nullptr);
    EXPECT_GT(print_two_pages(dc), 0);
    DeleteDC(dc);
    const std::string text = read_bytes(path);
    EXPECT_EQ(text.compare(0, 5, "%PDF-"), 0);
    // Two pages in three copies make 6 page objects.
    EXPECT_EQ(count_pdf_pages(text), 6);

    // Removes the finished file, so the check after the abort speaks only of the second document.
    std::filesystem::remove(path);
    dc = create_print_dialog_dc(&dialog, 72);
    ASSERT_NE(dc, nullptr);
    DOCINFOW info{sizeof(DOCINFOW), u"Dropped", nullptr, nullptr, 0};
    ASSERT_GT(StartDocW(dc, &info), 0);
    StartPage(dc);
    EXPECT_GT(AbortDoc(dc), 0);
    DeleteDC(dc);
    EXPECT_FALSE(std::filesystem::exists(path));

    // A file in a folder that is not there cannot start.
    dialog.path = folder.wide_file("missing/summary.pdf");
    // The DC itself is still created for a folder that does not exist; the failure shows when the
    // document starts.
    dc = create_print_dialog_dc(&dialog, 72);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(print_two_pages(dc), SP_ERROR);
    DeleteDC(dc);
}

// The chosen paper and printable area reach the DC's capabilities and the PDF's page box.
TEST_F(print_dialog_test, the_chosen_paper_sizes_the_dc_and_the_pages)
{
    print_dialog_request request;
    user_answer answer;
    headless_set_print_dialog_hook(answer_print_dialog, &answer);
    print_dialog dialog{};
    ASSERT_EQ(run_print_dialog(&request, &dialog), print_dialog_accepted);
    EXPECT_EQ(dialog.paper.width, 8.5) << "Letter until the user chooses";
    EXPECT_EQ(dialog.paper.printable_left, 0.25);

    temp_folder folder;
    dialog.path = folder.wide_file("a4.pdf");
    // Sizes are in inches: the sheet, then the left and top of the printable area, then its width
    // and height. At 300 DPI, 8.27 gives 2481 pixels, the offsets 0.2 and 0.3 give 60 and 90, and
    // 7.8 by 11.0 gives 2340 by 3300.
    dialog.paper = print_paper{8.27, 11.69, 0.2, 0.3, 7.8, 11.0};
    HDC dc = create_print_dialog_dc(&dialog, 300);
    ASSERT_NE(dc, nullptr);
    const int expected[][2] = {{LOGPIXELSX, 300},     {LOGPIXELSY, 300},      {PHYSICALWIDTH, 2481},
                               {PHYSICALHEIGHT, 3507}, {PHYSICALOFFSETX, 60},  {PHYSICALOFFSETY, 90},
                               {HORZRES, 2340},        {VERTRES, 3300}};
    for (const auto &e : expected)
        EXPECT_EQ(GetDeviceCaps(dc, e[0]), e[1]) << e[0];
    EXPECT_GT(print_two_pages(dc), 0);
    DeleteDC(dc);
    // Needs the pdfinfo program. Its error output is dropped, so if it cannot run, the text stays
    // empty and the size check below fails.
    FILE *pipe = popen(("pdfinfo '" + folder.file("a4.pdf") + "' 2>/dev/null").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string info;
    char line[512];
    while (fgets(line, sizeof line, pipe))
        info += line;
    pclose(pipe);
    // A point is 1/72 inch: 8.27 * 72 = 595.44 and 11.69 * 72 = 841.68, so the page box has the
    // size of the sheet and not of the printable area.
    EXPECT_NE(info.find("595.44 x 841.68 pts"), std::string::npos) << info;

    // A printable area beyond the sheet cannot be used.
    dialog.paper = print_paper{8.5, 11, 1, 1, 8, 10};
    EXPECT_EQ(create_print_dialog_dc(&dialog, 300), nullptr);
}

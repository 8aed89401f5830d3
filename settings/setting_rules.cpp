/*
 * Describes every stored setting: its name, a meaning for people, and the values it takes. Each
 * rule has a list of choices or a number range, and a text setting has neither. The RULES table is
 * built from the small constructors and the choice tables above it. Lookup, value checks and the
 * text that lists allowed values all read that one table. MarginsLeaveRoom checks whether a page's
 * margins leave room on a form, measured in points the way a print job measures it.
 */
#include "setting_rules.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>

namespace {

// Each table lists the values a choice setting takes, with a short meaning. SettingValuesText
// prints them in this order, so the order here is the order users read.
constexpr SettingChoice NO_YES[] = {{0, "no"}, {1, "yes"}};
constexpr SettingChoice LINK_BORDERS[] = {{0, "none"}, {1, "underline"}, {2, "rectangle"}};
constexpr SettingChoice LINK_LINES[] = {{0, "solid"}, {1, "dashed"}, {2, "dotted"}};
constexpr SettingChoice LINK_WIDTHS[] = {{0, "thin"}, {1, "medium"}, {2, "thick"}};
constexpr SettingChoice BOOKMARK_TEXTS[] = {
    {1, "\"page N\""}, {2, "the file's name and the page"}, {3, "the file's full path and the page"}};
constexpr SettingChoice PDF_VERSIONS[] = {{0, "PDF 1.3"}, {1, "PDF 1.4"}, {2, "PDF 1.5"}};
constexpr SettingChoice VIEWER_VIEWS[] = {
    {1, "the page alone"}, {2, "the bookmarks"}, {3, "page thumbnails"}, {4, "full screen"}};
constexpr SettingChoice VIEWER_ZOOMS[] = {{1, "fit width"}, {2, "fit page"}};
constexpr SettingChoice KEY_LENGTHS[] = {{1, "40 bits"}, {2, "128 bits"}};
constexpr SettingChoice SAVE_MODES[] = {{1, "ask with a save dialog"}, {2, "save without asking into OutputSavePath"}};
constexpr SettingChoice WHEN_TAKEN[] = {{1, "overwrite it"}, {2, "number the name"}, {3, "append to it"}};
constexpr SettingChoice ACROSS[] = {{0, "left"}, {1, "centre"}, {2, "right"}};
constexpr SettingChoice DOWN[] = {{0, "top"}, {1, "centre"}, {2, "bottom"}};
constexpr SettingChoice Z_ORDERS[] = {{0, "top most"}, {1, "bottom most"}};
constexpr SettingChoice IMAGE_Z_ORDERS[] = {{0, "over the page content"}, {1, "behind the page content"}};
constexpr SettingChoice UNITS[] = {{0, "millimeters"}, {1, "inches"}, {2, "pixels"}};
constexpr SettingChoice ORIENTATIONS[] = {{1, "portrait"}, {2, "landscape"}};
constexpr SettingChoice BATCH_MODES[] = {
    {1, "ask"}, {2, "beside each document"}, {3, "into Batch_path"}};

// The resolutions as choices, each its own number.
constexpr SettingChoice RESOLUTIONS[] = {{72, ""},  {100, ""}, {150, ""},  {200, ""},
                                         {300, ""}, {600, ""}, {1200, ""}, {2400, ""}};
// Every entry of PAGE_RESOLUTIONS needs a choice here. Only the counts are compared, not the
// values.
static_assert(std::size(RESOLUTIONS) == std::size(PAGE_RESOLUTIONS));

// Choice and text rules carry this range. SettingTakes never looks at it for a choice rule, since
// a rule with choices is judged by its list.
constexpr NumberRange NO_RANGE{0, 0};
// A paper form's number in the printer's list; which numbers name a listed form is the printer's.
constexpr NumberRange PAPER_NUMBERS{1, 32767};

// A choice rule has its list and NO_RANGE, a range rule an empty list, and a text rule neither.
SettingRule choice(const char* name, const char* meaning, std::span<const SettingChoice> choices)
{
    return {name, meaning, choices, NO_RANGE};
}
SettingRule range(const char* name, const char* meaning, NumberRange values) { return {name, meaning, {}, values}; }
SettingRule text(const char* name, const char* meaning) { return {name, meaning, {}, NO_RANGE}; }

// FindSettingRule scans this table in order and returns the first rule whose name matches without
// regard to case. Each name must therefore differ from every other by more than case to be found.
const SettingRule RULES[] = {
    choice("LinksAuto", "make web links over addresses in the printed text", NO_YES),
    choice("LinksBorder", "how a web link is marked", LINK_BORDERS),
    range("LinksColor", "colour of the link marking, 0x00BBGGRR", COLOR_RANGE),
    choice("LinksLineStyle", "line of the link marking", LINK_LINES),
    choice("LinksLineWidth", "width of the link marking", LINK_WIDTHS),
    choice("BookMark", "one bookmark per page", NO_YES),
    choice("BookMarkSel", "text of a page's bookmark", BOOKMARK_TEXTS),
    choice("InfoCompatible", "PDF version written", PDF_VERSIONS),
    text("InfoTitle", "document information: title"),
    text("InfoSubject", "document information: subject"),
    text("InfoAuthor", "document information: author"),
    text("InfoKeywords", "document information: keywords"),
    text("InfoCreator", "document information: creator"),
    choice("ViewerView", "what a viewer shows when it opens the PDF", VIEWER_VIEWS),
    choice("ViewerZoomTo", "zoom a viewer opens the PDF at", VIEWER_ZOOMS),
    choice("ViewerHToolBar", "hide the viewer's tool bar", NO_YES),
    choice("ViewerHWindowUI", "hide the viewer's window controls", NO_YES),
    choice("ViewerHMenuBar", "hide the viewer's menu bar", NO_YES),
    choice("SecurityUsePDF", "encrypt the PDF", NO_YES),
    choice("SecurityKeyLength", "length of the encryption key", KEY_LENGTHS),
    choice("SecurityPerPrinting", "printing the PDF allowed", NO_YES),
    choice("SecurityPerContent", "copying its content allowed", NO_YES),
    choice("SecurityPerChanging", "changing it allowed", NO_YES),
    text("SecurityOwnerPassword", "owner password (to change the document)"),
    text("SecurityUserPassword", "user password (to open the document)"),
    choice("OutputAutoSave", "where a printed PDF goes", SAVE_MODES),
    text("OutputSavePath", "folder (or file) the PDF is saved in without asking"),
    choice("OutPutSaveExist", "when the file saved without asking exists", WHEN_TAKEN),
    choice("OutPutView", "open the PDF once it is written", NO_YES),
    choice("OutPutSend", "e-mail the PDF once it is written", NO_YES),
    choice("OutPutExeC", "start OutPutExeCPath once the PDF is written", NO_YES),
    text("OutPutExeCPath", "program started once the PDF is written"),
    text("EmailTo", "e-mail recipient"),
    text("EmailCc", "e-mail copy recipient"),
    text("EmailBcc", "e-mail blind copy recipient"),
    text("EmailSubject", "e-mail subject"),
    choice("TextWaterMark", "text watermark on every page", NO_YES),
    choice("ImageWaterMark", "image watermark on every page", NO_YES),
    text("Text", "watermark text"),
    text("TextFont", "face name of the watermark's font"),
    range("TextSize", "watermark font size, points", TEXT_SIZE_RANGE),
    range("TextColor", "watermark colour, 0x00BBGGRR", COLOR_RANGE),
    range("TextRotation", "watermark rotation, degrees clockwise", TEXT_ROTATION_RANGE),
    choice("TextOutLine", "outlined watermark letters", NO_YES),
    choice("TextLink", "a web link over the watermark", NO_YES),
    text("TextLinkE", "web address of that link"),
    choice("TextHorizontal", "watermark's place across the page", ACROSS),
    range("TextHOffset", "watermark moved across, points", OFFSET_RANGE),
    choice("TextVertical", "watermark's place down the page", DOWN),
    range("TextVOffset", "watermark moved down, points", OFFSET_RANGE),
    choice("TextZOrder", "watermark's layer as the settings pages show it", Z_ORDERS),
    text("ImagePath", "picture of the image watermark"),
    range("ImageSize", "image watermark's size, percent of the picture's own", IMAGE_SIZE_RANGE),
    choice("ImageHorizontal", "image watermark's place across the page", ACROSS),
    range("ImageHOffset", "image watermark moved across, points", OFFSET_RANGE),
    choice("ImageVertical", "image watermark's place down the page", DOWN),
    range("ImageVOffset", "image watermark moved down, points", OFFSET_RANGE),
    choice("ImageZOrder", "image watermark's layer", IMAGE_Z_ORDERS),
    choice("PageUnit", "unit Page Setup shows sizes in", UNITS),
    choice("PageResolution", "resolution, dots per inch", RESOLUTIONS),
    range("PageScale", "page scale, percent", PAGE_SCALE_RANGE),
    choice("PageOrientation", "page orientation", ORIENTATIONS),
    range("PageMarginL", "left margin, points", MARGIN_RANGE),
    range("PageMarginT", "top margin, points", MARGIN_RANGE),
    range("PageMarginB", "bottom margin, points", MARGIN_RANGE),
    range("PageMarginR", "right margin, points", MARGIN_RANGE),
    range("PagePaperIndex", "paper form, by its number in the printer's forms", PAPER_NUMBERS),
    choice("Batch_flag", "1 while the control panel prints or shows the settings", NO_YES),
    choice("Batch_SaveMode", "where the control panel's PDFs go", BATCH_MODES),
    text("Batch_path", "folder the control panel's PDFs go into"),
    choice("Batch_SaveExist", "when the control panel's PDF exists", WHEN_TAKEN),
    text("Batch_SaveFile", "PDF of the document the control panel prints now"),
};

// Lengths are compared first, then each byte folded to lower case through unsigned char, as
// std::tolower needs for bytes above 0x7F. For example, "linksauto" matches "LinksAuto".
bool same_name(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A page side in points as a print job measures it: whole millimetres of the form.
int page_points(long thousandths) { return static_cast<int>((thousandths / 1000) * 2.8346457f + 0.5f); }

}  // namespace

std::span<const SettingRule> SettingRules() { return RULES; }

// A linear scan; nullptr when no rule has the name.
const SettingRule* FindSettingRule(std::string_view name)
{
    for (const SettingRule& rule : RULES)
        if (same_name(rule.name, name)) return &rule;
    return nullptr;
}

// A choice rule takes only its listed values: PageResolution takes 72 but not 73. A rule without
// choices leaves the answer to its range.
bool SettingTakes(const SettingRule& rule, int value)
{
    if (rule.choices.empty()) return rule.range.holds(value);
    return std::any_of(rule.choices.begin(), rule.choices.end(), [value](const SettingChoice& c) { return c.value == value; });
}

std::string SettingNumberText(const SettingRule& rule, int value)
{
    // A rule whose range is marked hex prints as 0x and at least six upper-case digits, the BBGGRR
    // layout of a colour: 255 prints as 0x0000FF.
    if (!rule.range.hex) return std::to_string(value);
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", static_cast<unsigned>(value));
    return text;
}

std::string SettingValuesText(const SettingRule& rule)
{
    // A range rule reads as "low to high", each end formatted by SettingNumberText.
    if (rule.choices.empty())
        return SettingNumberText(rule, rule.range.low) + " to " + SettingNumberText(rule, rule.range.high);
    std::string text;
    for (size_t i = 0; i < rule.choices.size(); ++i) {
        const SettingChoice& c = rule.choices[i];
        // A comma goes between choices and " or " before the last. NO_YES reads "0 (no) or 1
        // (yes)", and LINK_BORDERS reads "0 (none), 1 (underline) or 2 (rectangle)".
        if (i > 0) text += i + 1 == rule.choices.size() ? " or " : ", ";
        text += std::to_string(c.value);
        // The resolutions have empty meanings, so only their numbers show: "72, 100, 150, 200,
        // 300, 600, 1200 or 2400".
        if (*c.meaning) text += std::string(" (") + c.meaning + ")";
    }
    return text;
}

// width and height are the form's sides in thousandths of a millimetre. page_points drops the part
// below a whole millimetre, then converts at 72/25.4 points per millimetre.
bool MarginsLeaveRoom(const PrinterSettings& s, long width, long height)
{
    // Only orientation 1 counts as portrait; any other value swaps the sides. An A4 form of 210000
    // by 297000 in landscape gives 842 points across (297 × 2.8346457 + 0.5) and 595 down.
    const bool portrait = s.PageOrientation == 1;
    const long long across = page_points(portrait ? width : height);
    const long long down = page_points(portrait ? height : width);
    // Margins are in points and must leave more than zero points both ways: 595 across with
    // margins of 300 and 295 leaves 0 and fails.
    return across - s.PageMarginL - s.PageMarginR > 0 && down - s.PageMarginT - s.PageMarginB > 0;
}

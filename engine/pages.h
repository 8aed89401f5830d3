// Pages, boxes, transitions and resources of the open page.
#pragma once

#include <vector>

struct pdf_document;

struct page_box {
    double llx = 0, lly = 0, urx = 0, ury = 0;
};

// The page being written.
struct page_state {
    int page_number = 0;
    double width = 0, height = 0;
    page_box crop_box, bleed_box, trim_box, art_box;
    std::vector<int> content_ids;  // content streams of the page, in order
    int content_count = 0;
    int content_state = 0;         // 0 none open, 1 open, 2 in a path, 3 in a text object
    int length_id = 0;
    long stream_start = 0;
    int procset_flags = 0;
    int thumbnail_id = -1;
    int resources_id = 0;
    int graphics_level = 0;
    // Document-level page settings, kept across pages.
    int transition_kind = 0;
    double transition_duration = 0;
    int rotation = 0;
};

int begin_page(pdf_document* doc, double width, double height);
void end_page(pdf_document* doc);

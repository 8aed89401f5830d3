// Annotations and links of the open page.
#pragma once

struct pdf_document;

struct annotation_state {
    int count = 0;
};

void reset_annotation_tables(pdf_document* doc);
void write_page_annotations_array(pdf_document* doc);
void write_page_annotation_objects(pdf_document* doc);
void release_page_annotations(pdf_document* doc);

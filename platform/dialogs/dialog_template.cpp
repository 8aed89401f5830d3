// Resource tables by module instance and the scaling of dialog units.
#include "dialog_template.h"

#include "model_internal.h"

namespace quillon::ui {

void register_resources(HINSTANCE instance, const resource_table* table) {
    auto& r = detail::state().resources;
    if (table)
        r[instance] = table;
    else
        r.erase(instance);
    detail::repoint_images(instance, table);
}

const dialog_template* find_dialog_template(HINSTANCE instance, LPCSTR name) {
    if (!name || !IS_INTRESOURCE(name))
        return nullptr;
    auto& r = detail::state().resources;
    auto it = r.find(instance);
    if (it == r.end())
        return nullptr;
    int id = int(reinterpret_cast<std::uintptr_t>(name));
    for (const auto& t : it->second->dialogs)
        if (t.id == id)
            return &t;
    return nullptr;
}

// The base units of an 8-point dialog font (6 x 13 pixels), scaled for other sizes, so that
// layouts are the same on every machine whatever font the face finally shows.
SIZE dialog_base_units(int font_size) {
    if (font_size <= 0)
        font_size = 8;
    return SIZE{LONG((font_size * 6 + 4) / 8), LONG((font_size * 13 + 4) / 8)};
}

RECT template_rect_to_pixels(const dialog_template& t, int x, int y, int cx, int cy) {
    if (t.units == template_units::pixels)
        return RECT{x, y, x + cx, y + cy};
    SIZE b = dialog_base_units(t.font_size);
    auto sx = [&](int v) { return LONG((long long)v * b.cx / 4); };
    auto sy = [&](int v) { return LONG((long long)v * b.cy / 8); };
    return RECT{sx(x), sy(y), sx(x + cx), sy(y + cy)};
}

}  // namespace quillon::ui

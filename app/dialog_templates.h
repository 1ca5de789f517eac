// Every dialog template of the program, for the resource generator and the
// headless window system.
#pragma once

#include "app/dialog_template.h"
#include "app/journal_template.h"
#include "app/lab_templates.h"

namespace dialog_template {

inline constexpr const DialogTemplate* kAllTemplates[] = {&kMainDialog, &journal_template::kDialog,
                                                           &lab_templates::kObjectsDialog,
                                                           &lab_templates::kMethodsDialog};

// The template with resource ID `id`, or nullptr.
constexpr const DialogTemplate* FindTemplate(int id) {
    for (const DialogTemplate* t : kAllTemplates)
        if (t->id == id) return t;
    return nullptr;
}

}  // namespace dialog_template

#pragma once
// The list of what a report carries, as the consent dialog and the System tab draw it: one
// bullet line per item of telemetry::report_contents, in the current language.
#include <string_view>
#include <vector>

#include "gui/theme/theme.h"
#include "i18n/texts.h"
#include "telemetry/report_contents.h"

namespace kestrom::gui {

// The texts of the items of `scope`, in list order (an item whose row is missing is left out;
// the texts test makes sure none is).
std::vector<std::string_view> report_content_texts(const i18n::Texts& texts, telemetry::ReportScope scope);

// "• text" lines, wrapped at the content edge and findable by their text.
void report_content_lines(const i18n::Texts& texts, std::initializer_list<telemetry::ReportScope> scopes, float size,
                          theme::Rgba colour);

}  // namespace kestrom::gui

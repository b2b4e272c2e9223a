#pragma once
// One copy per user session. A second start asks the running copy to show its window.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/language.h"
#include "platform/process/single_instance.h"

namespace kestrom::app {

const platform::InstanceNames& instance_names();
#ifdef KESTROM_TEST_SEAMS
// Test harnesses run side by side: each gets names of its own. Called before start-up.
void set_instance_names_suffix_for_test(std::string_view suffix);
#endif

void register_app_user_model_id(i18n::UiLanguage language);

// Returns when this process holds the guard (or the guard could not be created and no
// other copy answered); otherwise ends the process with exit code 0.
void single_instance_guard(i18n::UiLanguage language, bool start_hidden, const std::vector<std::string>& args);

void single_instance_release();
bool activate_existing_instance();

}  // namespace kestrom::app

#include "i18n/texts.h"

#include <cstddef>

namespace kestrom::i18n {
namespace {
#include "i18n/texts_data.inc"

// Code can only read a text through a field of Texts, and the records are designated
// initialisers in field order, so a key in the table that Texts lacks, or a row out of
// order, does not compile. This closes the other side: a field of Texts (a key the code
// uses) without its row in the table stops the build instead of reading as empty.
static_assert(sizeof(Texts) == kGeneratedFieldCount * sizeof(std::string_view),
              "every field of Texts needs its row in data/texts.tsv");
}  // namespace

const Texts& texts_for(UiLanguage language) {
  switch (language) {
    case UiLanguage::english: return kGeneratedRecords[1];
    case UiLanguage::russian: return kGeneratedRecords[2];
    default: return kGeneratedRecords[0];
  }
}

std::span<const TextField> text_fields() { return kGeneratedFields; }

}  // namespace kestrom::i18n

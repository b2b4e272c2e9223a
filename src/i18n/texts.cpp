#include "i18n/texts.h"

#include <cstddef>

namespace kestrom::i18n {
namespace {
#include "i18n/texts_data.inc"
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

// The connection's status texts as the Voice tab shows them: the transport's texts in the
// user's language with their technical detail after them, a server without voice datagrams,
// and the capture failure line.
#include <gtest/gtest.h>

#include "voice_ui/status_text.h"

namespace kestrom::voice_ui {
namespace {

using i18n::UiLanguage;

TEST(VoiceStatusText, TransportTextsInEveryLanguageKeepTheirDetail) {
  struct Row {
    std::string text;
    std::string uk, ru;  // English stays as the connection wrote it
  };
  const Row rows[] = {
      {"Voice server lookup failed: Host not found", "Не вдалося знайти голосовий сервер: Host not found",
       "Не удалось найти голосовой сервер: Host not found"},
      {"Voice server connection timed out", "Голосовий сервер не відповідає", "Голосовой сервер не отвечает"},
      {"Voice server handshake failed: TLS alert 120 (no_application_protocol)",
       "Не вдалося встановити захищене з'єднання з голосовим сервером: TLS alert 120 (no_application_protocol)",
       "Не удалось установить защищённое соединение с голосовым сервером: TLS alert 120 (no_application_protocol)"},
      {"Voice server handshake failed: certificate rejected: certificate chain ends in an untrusted root",
       "Сертифікат голосового сервера відхилено: certificate chain ends in an untrusted root",
       "Сертификат голосового сервера отклонён: certificate chain ends in an untrusted root"},
      {"Voice server address unavailable", "Адреса голосового сервера недоступна", "Адрес голосового сервера недоступен"},
      {"Network socket error: Address family not supported", "Помилка мережевого сокета: Address family not supported",
       "Ошибка сетевого сокета: Address family not supported"},
      {"Voice server connection failed: x", "Не вдалося підключитися до голосового сервера: x",
       "Не удалось подключиться к голосовому серверу: x"},
      {"Open control stream timeout", "Голосовий сервер не відкрив канал керування",
       "Голосовой сервер не открыл канал управления"},
      {"Open control stream error: y", "Не вдалося відкрити канал керування: y", "Не удалось открыть канал управления: y"},
      {"Auth send error: z", "Не вдалося надіслати вхід на голосовий сервер: z",
       "Не удалось отправить вход на голосовой сервер: z"},
      {"Voice security setup failed: w", "Не вдалося налаштувати захист голосового зв'язку: w",
       "Не удалось настроить защиту голосовой связи: w"},
      {"Voice connection init failed: v", "Не вдалося підготувати голосове з'єднання: v",
       "Не удалось подготовить голосовое соединение: v"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(voice_failure_text(r.text, UiLanguage::english), r.text);
    EXPECT_EQ(voice_failure_text(r.text, UiLanguage::ukrainian), r.uk);
    EXPECT_EQ(voice_failure_text(r.text, UiLanguage::russian), r.ru);
  }
}

TEST(VoiceStatusText, OtherTextsStayAsTheyCame) {
  // The server's own refusal, a close reason, and look-alikes of the known texts.
  for (const char* text : {"bad_token: Token expired", "closed by peer: maintenance (code 3)",
                           "truncated server frame", "Voice server connection timed out (idle)",
                           "Voice server lookup failed", "Voice server lookup failedX", ""}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(voice_failure_text(text, UiLanguage::ukrainian), text);
  }
}

TEST(VoiceStatusText, TheBadgesProblems) {
  voice::VoiceSnapshot s;
  s.status = voice::status::Connected{};
  EXPECT_EQ(voice_status_problem(s, UiLanguage::english), std::nullopt);
  s.datagrams_unavailable = true;
  EXPECT_EQ(voice_status_problem(s, UiLanguage::english), std::optional<std::string>("! voice unavailable on this server"));
  EXPECT_EQ(voice_status_problem(s, UiLanguage::russian), std::optional<std::string>("! голос недоступен на этом сервере"));
  // Only a connection that is up can lack voice.
  s.status = voice::status::Connecting{};
  EXPECT_EQ(voice_status_problem(s, UiLanguage::english), std::nullopt);
  s.status = voice::status::Failed{"Voice server connection timed out"};
  EXPECT_EQ(voice_status_problem(s, UiLanguage::ukrainian), std::optional<std::string>("! Голосовий сервер не відповідає"));
}

TEST(VoiceStatusText, CaptureFailureLine) {
  EXPECT_EQ(voice_capture_failure_text("OpusEncoder init failed: invalid argument", UiLanguage::english),
            "Your voice is not being sent: the voice encoder failed: OpusEncoder init failed: invalid argument");
  EXPECT_EQ(voice_capture_failure_text("", UiLanguage::ukrainian), "Ваш голос не передається: кодер голосу не запустився");
}

}  // namespace
}  // namespace kestrom::voice_ui

// The system timer resolution through winmm.dll, looked up at run time.
#include <windows.h>

#include <memory>

#include "overlay/overlay_start.h"

namespace kestrom::overlay {

namespace {

using PeriodCall = UINT(WINAPI*)(UINT);

class WinmmTimerResolution final : public TimerResolution {
 public:
  WinmmTimerResolution() {
    module_ = LoadLibraryW(L"winmm.dll");
    if (!module_) return;
    begin_ = reinterpret_cast<PeriodCall>(reinterpret_cast<void*>(GetProcAddress(module_, "timeBeginPeriod")));
    end_ = reinterpret_cast<PeriodCall>(reinterpret_cast<void*>(GetProcAddress(module_, "timeEndPeriod")));
  }
  ~WinmmTimerResolution() override {
    lower();
    if (module_) FreeLibrary(module_);
  }
  bool raise() override {
    if (raised_) return true;
    if (!begin_ || !end_) return false;
    raised_ = begin_(1) == 0;  // TIMERR_NOERROR
    return raised_;
  }
  void lower() override {
    if (raised_ && end_) end_(1);
    raised_ = false;
  }

 private:
  HMODULE module_ = nullptr;
  PeriodCall begin_ = nullptr;
  PeriodCall end_ = nullptr;
  bool raised_ = false;
};

}  // namespace

std::shared_ptr<TimerResolution> make_system_timer_resolution() { return std::make_shared<WinmmTimerResolution>(); }

}  // namespace kestrom::overlay

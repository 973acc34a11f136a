#include "assets/qarProgressDialog.h"

#include <cstdint>

int qarShowProgress = 1;

static qarProgressBackend* gBackend = nullptr;

qarProgressBackend* qarSetProgressBackend(qarProgressBackend* backend)
{
    qarProgressBackend* old = gBackend;
    gBackend = backend;
    return old;
}

void qarSetShowProgress(int show) { qarShowProgress = show; }

qarProgressDialog::qarProgressDialog(const qarString& text, int lo, int hi)
    : low(float(lo)), high(float(hi)), window(nullptr), backend_(nullptr)
{
    if (!qarShowProgress || !gBackend)
        return;
    backend_ = gBackend;
    // The bar's range is a pair of 16-bit values.
    window = backend_->Open(text.GetText(), int(uint16_t(lo)), int(uint16_t(hi)));
}

void qarProgressDialog::SetPosition(int position)
{
    // The window is tested as well as the switch: turning the switch on while a dialog
    // exists must not reach a window that was never opened.
    if (qarShowProgress && window)
        backend_->SetPosition(window, position);
}

qarProgressDialog::~qarProgressDialog()
{
    if (window)
        backend_->Close(window);
}

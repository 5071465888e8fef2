#pragma once
// The Bass Output channel page.

#include "pages/ChannelPage.h"

namespace velotune {

class CTabBassOutDlg : public ChannelPage {
public:
    explicit CTabBassOutDlg(ParameterStore& store, QWidget* parent = nullptr)
        : ChannelPage(ChannelId::BassOutput, store, parent) {}
};

}  // namespace velotune

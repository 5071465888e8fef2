#pragma once
// The Input channel page.

#include "pages/ChannelPage.h"

namespace velotune {

class CTabInputDlg : public ChannelPage {
public:
    explicit CTabInputDlg(ParameterStore& store, QWidget* parent = nullptr)
        : ChannelPage(ChannelId::Input, store, parent) {}
};

}  // namespace velotune

#pragma once
// The Treble Output channel page.

#include "pages/ChannelPage.h"

namespace velotune {

class CTabTrebleOutDlg : public ChannelPage {
public:
    explicit CTabTrebleOutDlg(ParameterStore& store, QWidget* parent = nullptr)
        : ChannelPage(ChannelId::TrebleOutput, store, parent) {}
};

}  // namespace velotune

// Only the include of view runs back up: the others point down or stay.
#pragma once
#include <QWidget>
#include "graph/view/ResponseGraph.h"
#include "pages/PageFont.h"
#include "view/MainView.h"
#include "widgets/ControlTag.h"

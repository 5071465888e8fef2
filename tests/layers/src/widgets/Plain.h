// The building blocks sit far below the application.
#include "app/MainWindow.h"

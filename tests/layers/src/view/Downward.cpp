// Every folder below view, directly or through the ones it names.
#include "view/Downward.h"
#include "eq/EqFile.h"
#include "graph/math/ResponseMath.h"
#include "engine/Link.h"
#include "model/ParameterStore.h"
#include "pages/ChannelPage.h"
#include "widgets/UserPrompts.h"

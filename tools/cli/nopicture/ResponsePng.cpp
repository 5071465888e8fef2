// The command-line tool of a build without Qt draws no pictures.

#include "ResponsePicture.h"

namespace velotune::cli {

namespace {
// All three writers share this one message and always report failure, so callers handle it as any
// failed write.
bool NoPictures(std::string& error) {
    error = "this velotune-cli was built without Qt and cannot draw pictures";
    return false;
}
}  // namespace

// The arguments are ignored and no file is created.
bool WriteResponsePng(const CellValues&, ChannelId, const std::string&, std::string& error) { return NoPictures(error); }

bool WriteResponsePlot(const CellValues&, ChannelId, const std::string&, const MeasuredPlot*, const std::string&,
                       std::string& error) {
    return NoPictures(error);
}

bool WriteTunedPlot(const CellValues&, ChannelId, const std::string&, const TunedPlot&, const std::string&,
                    std::string& error) {
    return NoPictures(error);
}

}  // namespace velotune::cli

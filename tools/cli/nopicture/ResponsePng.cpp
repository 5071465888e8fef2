// The command-line tool of a build without Qt draws no pictures.

#include "ResponsePicture.h"

namespace velotune::cli {

bool WriteResponsePng(const CellValues&, ChannelId, const std::string&, std::string& error) {
    error = "this velotune-cli was built without Qt and cannot draw pictures";
    return false;
}

}  // namespace velotune::cli

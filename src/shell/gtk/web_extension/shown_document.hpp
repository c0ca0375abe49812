#pragma once

#include <webkit2/webkit-web-extension.h>

#include <optional>
#include <string>

namespace zm::shell::gtk {

// The whole URL of the document the frame shows now: the committed one (with any history entry
// it pushed), never the address of a load that has only started, was refused or failed, which
// the frame's own URI names from the moment the load starts. Only a document whose own origin is
// its URL's is named by it: one of no origin (sandboxed by its response's header or its frame's
// attribute) or of an origin it took from elsewhere is named by nothing. None too when it cannot
// be read.
std::optional<std::string> shown_document_url(WebKitFrame* frame);

}  // namespace zm::shell::gtk

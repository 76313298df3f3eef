#include "app/docx_endpoint.h"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/body.h"
#include "base/identity.h"
#include "base/output.h"
#include "base/storage.h"
#include "docx/docx.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace mirvalet {

Answer apiDocx(const ApiRequest& req) {
  std::string name;
  std::optional<std::string_view> raw;
  bool local = false;
  if (!BodyFields().text("name", &name).raw("doc", &raw).boolean("local", &local).decode(req)) {
    return Answer::fail(kBadBody);
  }
  Doc doc;
  if (raw && !readDoc(*raw, &doc)) return Answer::fail(kBadBody);

  // The document is made before a name is reserved, so a failure (a bad
  // picture, a description past the bounds) leaves no file behind.
  std::string bytes, error;
  if (!makeDocx(doc, &bytes, &error)) return Answer::fail(kWordFailed);
  OutputFolder folder = makeOutputDir(local ? Where::kLocal : Where::kNamed);
  // A Documents out of reach and a refusal by Windows are worth their own
  // words; anything else gets the Word text.
  if (!folder.status.ok() && folder.status.message() != kSaveFailed) return folderFailure(folder);
  std::string path;
  Status reserved = folder.status;
  if (reserved.ok()) reserved = freePath(folder.dir, safeName(name, kIdentity.title), ".docx", &path);
  if (!reserved.ok()) {
    return Answer::fail(reserved.message() == kDocumentsBlocked ? kDocumentsBlocked : kWordFailed);
  }
  if (!platform::systemFiles().writeFlushed(path, bytes, nullptr)) {
    removeFile(path);
    return Answer::fail(kWordFailed);
  }
  platform::openFile(path);
  return Answer::value(nlohmann::json{{"path", path}});
}

}  // namespace mirvalet

// A document's link to the outside (open-link): handed to the user's own browser or mail
// program, never loaded in the window, and only once the user has agreed to it, the address in
// full before their eyes, since Ombrel itself stays offline.
#include "app.h"

#include "link_rules.h"
#include "lower_case.h"
#include "platform.h"

namespace ombrel {
namespace {

std::string confirmation(const std::string& url) {
  constexpr std::string_view kMail = "mailto:";
  if (url.size() > kMail.size() && lowerText(url.substr(0, kMail.size())) == kMail) {
    std::string address = url.substr(kMail.size(), url.find('?') == std::string::npos ? std::string::npos
                                                                                       : url.find('?') - kMail.size());
    return "Ce document propose d’écrire à :\n\n" + address + "\n\nOuvrir votre messagerie ?";
  }
  return "Ce document renvoie vers une adresse sur Internet :\n\n" + url +
         "\n\nOmbrel ne s’y connecte pas lui-même. L’ouvrir dans votre navigateur ?";
}

}  // namespace

ApiResult App::apiOpenLink(ApiCall& call) {
  Json body = call.jsonBody();
  std::string url = jsonText(body, "url");
  if (!isOutsideLink(url)) return failure("adresse refusée");
  if (platform::dialogsAvailable()) {
    // "Non", and a question asked while another dialog shows, open nothing.
    if (!platform::msgBox("Ombrel", confirmation(url), platform::MsgKind::Question))
      return value(Json{{"cancel", true}});
  } else if (const Json* agreed = jsonField(body, "confirmed"); !agreed || *agreed != true) {
    // Without a dialog program the window asks the user itself, then sends the address again.
    return value(Json{{"confirm", confirmation(url)}});
  }
  platform::openURL(url);
  return ok();
}

}  // namespace ombrel

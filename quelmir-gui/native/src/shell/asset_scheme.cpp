/*
 * Answers the page's requests for its own files from the resource bundle. serve_assets registers
 * the bundle and then the scheme; WebKit then calls serve for a request, which checks the host,
 * turns the path into a resource name and hands the bytes to respond. An address that does not
 * parse, a foreign host or an unknown path ends in not_found, which also answers through respond.
 */
#include "asset_scheme.hpp"

#include <string>

#include "asset_types.hpp"
#include "gobject_ptr.hpp"
#include "resources.hpp"

namespace quelmir::shell {

namespace {

void respond(WebKitURISchemeRequest* request, GBytes* body, int status, std::string_view type) {
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(body));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(body))));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  std::string content_type(type);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  // The same type as a header too, so that what the page's own requests see agrees.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", content_type.c_str());
  soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void not_found(WebKitURISchemeRequest* request) {
  static constexpr std::string_view kBody = "404 Not Found";
  GBytes* body = g_bytes_new_static(kBody.data(), kBody.size());
  respond(request, body, 404, "text/plain");
  g_bytes_unref(body);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  g_autoptr(GUri) parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  // g_strcmp0 accepts a null host, so an address without one also counts as foreign.
  if (parsed == nullptr ||
      g_strcmp0(g_uri_get_host(parsed), std::string(kAssetHost).c_str()) != 0) {
    not_found(request);
    return;
  }
  // A view into parsed, which lives until the function returns. The path "/" is stripped to
  // nothing and becomes index.html; "/a/b.css" becomes "a/b.css", as kPagePrefix already ends in a
  // slash.
  std::string_view path = g_uri_get_path(parsed);
  while (path.starts_with('/')) path.remove_prefix(1);
  if (path.empty()) path = "index.html";

  std::string resource = std::string(resources::kPagePrefix) + std::string(path);
  GBytes* body = g_resources_lookup_data(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (body == nullptr) {
    not_found(request);
    return;
  }
  respond(request, body, 200, content_type_for(path));
  // The stream in respond holds its own reference to the bytes, so this one can go before WebKit
  // has read them.
  g_bytes_unref(body);
}

}  // namespace

void serve_assets(WebKitWebContext* context) {
  resources::register_bundle();
  webkit_web_context_register_uri_scheme(context, std::string(kAssetScheme).c_str(), serve, nullptr,
                                         nullptr);
}

}  // namespace quelmir::shell

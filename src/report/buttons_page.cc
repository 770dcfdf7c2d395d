#include "report/buttons_page.h"

#include <algorithm>

#include <boost/url/parse.hpp>

#include "report/tag_colors.h"
#include "report/text_width.h"
#include "report/time_order.h"
#include "text/json_string.h"
#include "text/messages.h"
#include "text/quote.h"
#include "text/utf8.h"

namespace lomvar::report {
namespace {

// Whether a page can send the tag back byte for byte: valid UTF-8 without control characters.
bool sendable(std::string_view tag) {
  if (!text::isValidUtf8(tag)) return false;
  return std::none_of(tag.begin(), tag.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7f;
  });
}

std::string escaped(std::string_view s) { return text::htmlEscape(s); }

std::string jsonString(std::string_view s) {
  std::string out;
  text::appendJsonString(out, s);
  return out;
}

// The style: large buttons in two columns on a phone, more on a wider screen; light and dark.
constexpr const char* kStyle = R"css(:root{color-scheme:light dark;--bg:#ffffff;--fg:#1d2027;
--muted:#5d636e;--face:#f1f2f4;--line:#c9ccd2;--ok:#1b6e3a;--bad:#a3231c;--wait:#6b5a00}
@media (prefers-color-scheme:dark){:root{--bg:#17191e;--fg:#e8e9ec;--muted:#a4a9b3;
--face:#252830;--line:#3a3e48;--ok:#6fd08c;--bad:#ff8a80;--wait:#e6cf5c}
.tag{--c:var(--d)!important}}
*{box-sizing:border-box}
body{margin:0;background:var(--bg);color:var(--fg);
font:1.15rem/1.35 system-ui,-apple-system,"Segoe UI",Roboto,sans-serif}
main{max-width:48rem;margin:0 auto;padding:0.75rem}
#status{position:sticky;top:0;margin:0 0 0.75rem;padding:0.7rem 0.8rem;background:var(--face);
border-radius:0.5rem;min-height:3.2rem;border-left:0.4rem solid var(--line)}
#status.stored,#status.sent{border-left-color:var(--ok)}
#status.failed{border-left-color:var(--bad)}
#status.sending{border-left-color:var(--wait)}
.grid{display:grid;grid-template-columns:repeat(auto-fill,minmax(9.5rem,1fr));gap:0.6rem}
button,input{font:inherit;color:inherit}
button{min-height:4.5rem;padding:0.6rem 0.8rem;border:1px solid var(--line);border-radius:0.6rem;
background:var(--face);cursor:pointer;overflow-wrap:anywhere;touch-action:manipulation}
button:active{filter:brightness(0.92)}
.tag{border-left:0.6rem solid var(--c);text-align:left}
.tag.on{outline:0.2rem solid var(--c);outline-offset:0.1rem}
#stop{display:block;width:100%;margin:0.9rem 0;font-weight:600}
form{display:flex;gap:0.6rem}
input{flex:1;min-width:0;min-height:3.5rem;padding:0 0.8rem;border:1px solid var(--line);
border-radius:0.6rem;background:var(--bg)}
form button{min-height:3.5rem}
#again{display:none;margin-top:0.5rem;min-height:3rem}
#again.shown{display:inline-block}
.where{color:var(--muted);font-size:0.85rem;overflow-wrap:anywhere}
)css";

// The behaviour: each tap takes its moment as the event's time and waits for the taps before
// it, so that the events reach the service in the order they were tapped.
constexpr const char* kScript = R"js(
"use strict";
const statusLine = document.getElementById("status");
const again = document.getElementById("again");
const sameOrigin = (() => {
  try { return new URL(service, location.href).origin === location.origin; } catch (e) { return false; }
})();
const two = (n) => String(n).padStart(2, "0");
function rfc3339(d) {
  const east = -d.getTimezoneOffset();
  const a = Math.abs(east);
  return d.getFullYear() + "-" + two(d.getMonth() + 1) + "-" + two(d.getDate()) + "T" +
    two(d.getHours()) + ":" + two(d.getMinutes()) + ":" + two(d.getSeconds()) +
    (east < 0 ? "-" : "+") + two(Math.floor(a / 60)) + ":" + two(a % 60);
}
function show(kind, text) {
  statusLine.className = kind;
  statusLine.textContent = text;
}
function mark(name) {
  for (const b of document.querySelectorAll(".tag")) b.classList.toggle("on", b.dataset.tag === name);
}
let failed = null;
async function send(name, time) {
  const what = (name === "" ? "Stop" : name) + " at " + time.slice(11, 19);
  show("sending", what + ": sending\u2026");
  again.classList.remove("shown");
  const url = service + "/event?name=" + encodeURIComponent(name) + "&time=" + encodeURIComponent(time);
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), 15000);
  try {
    const answer = await fetch(url, {
      mode: sameOrigin ? "same-origin" : "no-cors", cache: "no-store", signal: abort.signal,
      referrerPolicy: "no-referrer",
    });
    if (answer.type === "opaque") {
      show("sent", what + ": sent, and the service's address answered (from another address " +
        "this page cannot read the answer)");
      mark(name);
      return;
    }
    if (answer.ok) {
      show("stored", what + ": stored");
      mark(name);
      return;
    }
    // The service's refusals are plain text; a web server's error page in front of it is not.
    const plain = (answer.headers.get("content-type") || "").startsWith("text/plain");
    const body = plain ? (await answer.text()).trim().slice(0, 200) : "";
    show("failed", what + ": not stored, the service answered " + answer.status +
      (body ? " (" + body + ")" : ""));
  } catch (e) {
    show("failed", what + (abort.signal.aborted
      ? ": no answer within 15 s; it may or may not have been stored"
      : ": not sent, " + service + " cannot be reached"));
  } finally {
    clearTimeout(timer);
  }
  failed = {name, time};
  again.classList.add("shown");
}
let queue = Promise.resolve();
function tap(name, time) {
  queue = queue.then(() => send(name, time || rfc3339(new Date())));
}
for (const b of document.querySelectorAll(".tag")) b.addEventListener("click", () => tap(b.dataset.tag));
document.getElementById("stop").addEventListener("click", () => tap(""));
again.addEventListener("click", () => { if (failed) tap(failed.name, failed.time); });
document.getElementById("new").addEventListener("submit", (event) => {
  event.preventDefault();
  const field = document.getElementById("name");
  const name = field.value.trim();
  if (name === "") { field.focus(); return; }
  field.value = "";
  tap(name);
});
)js";

}  // namespace

DateRange recentDays(Day today) {
  DateRange r;
  r.from = today - (kButtonDays - 1);
  r.to = today;
  r.label = "the last " + std::to_string(kButtonDays) + " days";
  return r;
}

RecentTags::RecentTags(const DateRange& range, const DayRule& rule, const TagFilter& filter)
    : range_(range), rule_(rule), filter_(filter) {}

void RecentTags::event(int64_t, const Event& e) {
  if (e.name.empty() || e.name == kUndoTag || e.name == msg::kClosingEventName) return;
  if (!range_.all && !range_.holds(creditDay(e.eventTimestamp, rule_))) return;
  if (!filter_.admits(e.name) || !sendable(e.name)) return;
  Use& use = uses_[e.name];
  ++use.events;
  use.last = std::max(use.last, e.eventTimestamp.unixSeconds);
}

std::vector<std::string> RecentTags::mostUsed(std::size_t limit) const {
  std::vector<std::pair<std::string, Use>> ranked(uses_.begin(), uses_.end());
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    if (a.second.events != b.second.events) return a.second.events > b.second.events;
    return a.second.last > b.second.last;
  });
  std::vector<std::string> out;
  for (std::size_t i = 0; i < ranked.size() && i < limit; ++i) out.push_back(ranked[i].first);
  return out;
}

ButtonsPage buttonsPage(const std::vector<std::string>& tags, const std::string& serviceUrl) {
  const auto parsed = boost::urls::parse_absolute_uri(serviceUrl);
  if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https") ||
      parsed->host().empty() || parsed->has_query() || parsed->has_fragment()) {
    return {std::nullopt, "--url \"" + serviceUrl +
                              "\" is not the service's address like http://localhost:8080 or "
                              "https://tracker.example.org"};
  }
  if (parsed->has_userinfo()) {
    return {std::nullopt,
            "--url \"" + serviceUrl +
                "\" holds a user name or password, which the page would show to whoever has "
                "it: give the address alone, and the password to the browser when it asks"};
  }
  std::string base = serviceUrl;
  while (base.back() == '/') base.pop_back();
  // What the page may connect to: the service's origin. A source expression cannot name an IPv6
  // address, so for one the page may connect to any host of that scheme.
  const std::string origin =
      parsed->host_type() == boost::urls::host_type::ipv6
          ? std::string(parsed->scheme()) + ":"
          : std::string(parsed->scheme()) + "://" + std::string(parsed->encoded_authority());

  std::vector<std::string_view> order(tags.begin(), tags.end());
  const std::vector<TagColor> colors = pageColors(order);
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'; script-src 'unsafe-inline'; connect-src " +
      escaped(origin) +
      "; base-uri 'none'; form-action 'none'\">\n"
      "<meta name=\"referrer\" content=\"no-referrer\">\n"
      "<title>Lomvar</title>\n<style>" +
      std::string(kStyle) + "</style>\n</head>\n<body>\n<main>\n";
  page +=
      "<p id=\"status\" role=\"status\" aria-live=\"polite\">Tap what you do from now on.</p>\n";
  page += "<button id=\"again\" type=\"button\">Send again</button>\n";
  page += "<div class=\"grid\">\n";
  for (std::size_t i = 0; i < tags.size(); ++i) {
    page += "<button class=\"tag\" type=\"button\" data-tag=\"" + escaped(tags[i]) +
            "\" style=\"--c:" + colors[i].light + ";--d:" + colors[i].dark + "\">" +
            escaped(printable(tags[i])) + "</button>\n";
  }
  page += "</div>\n<button id=\"stop\" type=\"button\">Stop</button>\n";
  page +=
      "<form id=\"new\"><input id=\"name\" type=\"text\" placeholder=\"A new tag\" "
      "autocomplete=\"off\" enterkeyhint=\"go\" aria-label=\"A new tag\">"
      "<button type=\"submit\">Start</button></form>\n";
  page += "<p class=\"where\">Sends to " + escaped(base) + "</p>\n</main>\n";
  page += "<script>\nconst service = " + jsonString(base) + ";" + kScript + "</script>\n";
  page += "</body>\n</html>\n";
  return {std::move(page), ""};
}

}  // namespace lomvar::report

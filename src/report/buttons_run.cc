// The buttons command: the page for a phone, its buttons the range's most used tags, its taps
// sent to --url.
#include <string>

#include "report/buttons_page.h"
#include "report/command_runs.h"

namespace lomvar::report {

RunResult runButtons(Run& run) {
  const ReportContext& c = run.context;
  RecentTags recent(c.range, c.rule, c.filter);
  if (auto error = replayEventlog(run, recent, false)) return refuse(*error);
  const std::string& url = c.options.url;
  const ButtonsPage page = buttonsPage(recent.mostUsed(), url.empty() ? kDefaultServiceUrl : url);
  if (!page.html) return refuse(2, page.refusal);
  return writePage(run, *page.html);
}

}  // namespace lomvar::report

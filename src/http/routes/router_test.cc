/*
 * Checks routeRequest on parsed targets: which route a canonical path reaches, and what the answer
 * holds for a path that is not canonical. Targets go through parseRequestTarget first, so the
 * cases cover percent-decoding together with routing.
 */
#include "http/routes/router.h"

#include <gtest/gtest.h>

#include <string>

namespace lomvar::http {
namespace {

RequestTarget target(const std::string& text) {
  RequestTarget t;
  std::string error;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this helper returns one.
  EXPECT_TRUE(parseRequestTarget(text, t, error)) << text << ": " << error;
  return t;
}

// "/%74ags" reaches "/tags" because routing compares the decoded path; "/tags/" is canonical, as
// cleaning keeps a trailing slash, so it falls back instead of being redirected.
TEST(RouterTest, PathsReachTheirRoutes) {
  const struct {
    const char* target;
    const char* route;  // the path of the route reached
  } cases[] = {
      {"/tags", "/tags"},
      {"/state", "/state"},
      {"/event", "/event"},
      {"/event?name=x", "/event"},
      {"/", "/"},
      {"/tags/", "/"},
      {"/tags/x", "/"},
      {"/TAGS", "/"},
      {"/favicon.ico", "/"},
      {"/eventx", "/"},
      {"/%74ags", "/tags"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const Routing r = routeRequest("GET", target(c.target), true);
    ASSERT_EQ(r.kind, Routing::Kind::handler);
    EXPECT_EQ(r.route->path, c.route);
  }
}

// A null report marks the event intake, so a new report route that reads its body fails here.
TEST(RouterTest, OnlyTheEventIntakeReadsItsBody) {
  for (const Route& route : kRoutes) {
    EXPECT_EQ(route.formReadsBody, route.report == nullptr) << route.path;
  }
  EXPECT_FALSE(kFallbackRoute.formReadsBody);
  EXPECT_NE(kFallbackRoute.report, nullptr);
}

TEST(RouterTest, TheMethodPlaysNoPart) {
  for (const char* method : {"GET", "POST", "HEAD", "DELETE", "BREW"}) {
    const Routing r = routeRequest(method, target("/state"), true);
    ASSERT_EQ(r.kind, Routing::Kind::handler) << method;
    EXPECT_EQ(r.route->path, "/state") << method;
  }
}

TEST(RouterTest, NonCanonicalPathsAreRedirected) {
  const struct {
    const char* method;
    const char* target;
    const char* location;
    bool page;  // the redirect page is the body
  } cases[] = {
      {"GET", "//event?name=x", "/event?name=x", true},
      {"HEAD", "/a/../tags", "/tags", false},
      {"POST", "/./state/", "/state/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const Routing r = routeRequest(c.method, target(c.target), true);
    ASSERT_EQ(r.kind, Routing::Kind::answer);
    EXPECT_EQ(r.response.status, 301u);
    EXPECT_EQ(r.response.location, c.location);
    // Only GET carries the page; HEAD and POST get the same status and location with an empty
    // body.
    EXPECT_EQ(r.response.body.empty(), !c.page);
  }
}

}  // namespace
}  // namespace lomvar::http

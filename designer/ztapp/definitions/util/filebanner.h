// The banner that opens every generated C file and header.
#pragma once

#include <string>

// What the banner says about where and when a file was generated.
struct BannerFacts {
    std::string user;          // at most 64 characters are used
    std::string computer;      // at most 16 characters are used
    std::string timeAndDate;   // "14:05:09, 13 Dec 2026"
};

// The logged-in user, the host name and the local time now.
BannerFacts CurrentBannerFacts();
// Makes every later banner use these facts (tests and golden files); null returns to the real ones.
void SetBannerFactsOverride(const BannerFacts* facts);

// "HH:mm:ss, dd MMM yyyy" with English month names, whatever the user's locale.
std::string FormatBannerTime(int hour, int minute, int second, int day, int month1to12, int year);

// The banner for a file generated from system `systemName` (null is taken as empty). A "*/" in any of
// the substituted texts is broken up so that it cannot end the comment.
std::string FormatGeneratedFileBanner(const char* systemName);
std::string FormatGeneratedFileBanner(const char* systemName, const BannerFacts& facts);

#include "pages/parameter_search.h"

#include <algorithm>

#include "config/config_loader.h"

namespace pellumar {
namespace {

// ASCII letters folded; other bytes (the UTF-8 of "›", "µ") kept.
std::string folded(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Words are matched as parts of words, so a plain ending dropped lets
// "larval" find "larvae" and "eggs" find "egg".
std::string stem(std::string w) {
  auto endsWith = [&](std::string_view e) { return w.size() >= e.size() && w.compare(w.size() - e.size(), e.size(), e) == 0; };
  if (w.size() >= 5 && (endsWith("ae") || endsWith("al") || endsWith("es"))) w.resize(w.size() - 2);
  else if (w.size() >= 4 && (endsWith("s") || endsWith("a") || endsWith("e"))) w.pop_back();
  return w;
}

// The query's words as typed (letter case folded), blanks between them.
std::vector<std::string> foldedWords(std::string_view query) {
  std::vector<std::string> words;
  std::string q = folded(query);
  std::size_t i = 0;
  while (i < q.size()) {
    while (i < q.size() && (q[i] == ' ' || q[i] == '\t')) ++i;
    std::size_t end = i;
    while (end < q.size() && q[end] != ' ' && q[end] != '\t') ++end;
    if (end > i) words.push_back(q.substr(i, end - i));
    i = end;
  }
  return words;
}

std::vector<std::string> wordsOf(std::string_view query) {
  std::vector<std::string> words = foldedWords(query);
  for (std::string& w : words) w = stem(w);
  return words;
}

bool isWordChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c & 0x80); }

// Where word occurs in text: 2 at the start of a word, 1 inside one, 0 not.
int occurs(const std::string& text, const std::string& word) {
  int best = 0;
  for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    if (at == 0 || !isWordChar(text[at - 1])) return 2;
    best = 1;
  }
  return best;
}

}  // namespace

ParameterSearch::ParameterSearch() {
  for (const auto& key : catalogueKeys()) {
    if (key.write == WriteRule::Mirror) continue;  // found under its source
    const pages::KeyPlace* place = pages::placeOf(key.name);
    std::string words = folded(key.name);
    std::replace(words.begin(), words.end(), '_', ' ');
    entries_.push_back({&key, place, folded(key.name), std::move(words), place ? folded(place->caption) : "",
                        place ? folded(place->page) : "", folded(key.meaning)});
  }
  // The words a mended query may use: those of captions, pages and keys
  // (not meanings, whose every word would make anything look near).
  for (const Entry& e : entries_)
    for (const std::string* text : {&e.caption, &e.page, &e.keyWords}) {
      std::size_t i = 0;
      while (i < text->size()) {
        while (i < text->size() && !isWordChar((*text)[i])) ++i;
        std::size_t end = i;
        while (end < text->size() && isWordChar((*text)[end])) ++end;
        if (end - i >= 3) vocabulary_.push_back(text->substr(i, end - i));
        i = end;
      }
    }
  std::sort(vocabulary_.begin(), vocabulary_.end());
  vocabulary_.erase(std::unique(vocabulary_.begin(), vocabulary_.end()), vocabulary_.end());
  // Keys the window shows come in its order; the others after them.
  auto shown = std::stable_partition(entries_.begin(), entries_.end(), [](const Entry& e) { return e.place != nullptr; });
  std::stable_sort(entries_.begin(), shown, [](const Entry& a, const Entry& b) { return a.place < b.place; });
}

std::vector<SearchHit> ParameterSearch::find(std::string_view query, std::size_t limit) const {
  const auto words = wordsOf(query);
  if (words.empty()) return {};
  std::string whole = folded(query);
  whole.erase(0, whole.find_first_not_of(" \t"));
  whole.erase(whole.find_last_not_of(" \t") + 1);

  struct Scored {
    SearchHit hit;
    int wordStarts;
    std::size_t order;
  };
  std::vector<Scored> found;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    bool all = true, inCaptionOrPage = true, inCaption = false, inKey = true;
    int starts = 0;
    for (const auto& w : words) {
      const int caption = occurs(e.caption, w), page = occurs(e.page, w), key = occurs(e.keyWords, w),
                meaning = occurs(e.meaning, w);
      const int best = std::max({caption, page, key, meaning});
      if (!best) {
        all = false;
        break;
      }
      starts += best == 2;
      inCaption = inCaption || caption;
      inCaptionOrPage = inCaptionOrPage && (caption || page);
      inKey = inKey && key;
    }
    const bool exact = whole == e.name;
    if (!all && !exact) continue;
    SearchHit::Match m = exact                         ? SearchHit::Match::Key
                         : inCaption && inCaptionOrPage ? SearchHit::Match::Caption
                         : inKey                        ? SearchHit::Match::KeyWords
                                                        : SearchHit::Match::Anywhere;
    found.push_back({{e.key, e.place, m}, starts, i});
  }
  std::sort(found.begin(), found.end(), [](const Scored& a, const Scored& b) {
    if (a.hit.match != b.hit.match) return a.hit.match < b.hit.match;
    if (a.wordStarts != b.wordStarts) return a.wordStarts > b.wordStarts;
    return a.order < b.order;
  });
  std::vector<SearchHit> hits;
  for (std::size_t i = 0; i < found.size() && i < limit; ++i) hits.push_back(found[i].hit);
  return hits;
}

ParameterSearch::Suggestion ParameterSearch::suggest(std::string_view query, std::size_t limit) const {
  // A key with a typo, as `config check` names it.
  std::string whole(query);
  whole.erase(0, whole.find_first_not_of(" \t"));
  whole.erase(whole.find_last_not_of(" \t") + 1);
  if (!whole.empty() && whole.find(' ') == std::string::npos) {
    if (std::string key = nearestKnownKey(whole); !key.empty() && key != whole) return {key, find(key, limit)};
  }
  // Else each word that finds nothing by itself, mended to its nearest word.
  std::string mended;
  bool changed = false;
  for (std::string word : foldedWords(query)) {
    if (find(word, 1).empty()) {
      const std::size_t most = std::max<std::size_t>(1, word.size() / 4);
      std::size_t best = most + 1;
      std::string nearest;
      for (const std::string& v : vocabulary_) {
        const std::size_t d = boundedEditDistance(word, v, std::min(most, best - 1));
        if (d < best) {
          best = d;
          nearest = v;
        }
      }
      if (!nearest.empty()) {
        word = nearest;
        changed = true;
      }
    }
    mended += (mended.empty() ? "" : " ") + word;
  }
  if (!changed) return {};
  std::vector<SearchHit> hits = find(mended, limit);
  if (hits.empty()) return {};
  return {mended, std::move(hits)};
}

}  // namespace pellumar

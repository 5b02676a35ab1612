#pragma once
// Finding parameters by what the user remembers of them: the key, the
// caption, the page it sits on or words of its meaning. Case does not
// matter, nor the order of the words; every word must match somewhere.
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "pages/key_places.h"
#include "params/catalogue.h"

namespace pellumar {

struct SearchHit {
  // Best first: the key itself, then words in the caption (and its page),
  // then words in the key, then anywhere, the meaning included.
  enum class Match { Key, Caption, KeyWords, Anywhere };
  const CatalogueKey* key;
  const pages::KeyPlace* place;  // nullptr for a key that no control shows
  Match match;
};

class ParameterSearch {
 public:
  ParameterSearch();
  // The hits for query, best first; none for a query without words.
  std::vector<SearchHit> find(std::string_view query,
                              std::size_t limit = std::numeric_limits<std::size_t>::max()) const;
  // For a query that finds nothing: what it was likely meant to be (a key
  // a typo away, or each word mended to the nearest word of the captions,
  // pages and keys), with its hits; an empty query when nothing is near.
  struct Suggestion {
    std::string query;
    std::vector<SearchHit> hits;
  };
  Suggestion suggest(std::string_view query, std::size_t limit = 8) const;

 private:
  struct Entry {
    const CatalogueKey* key;
    const pages::KeyPlace* place;
    std::string name, keyWords, caption, page, meaning;  // folded to lower case
  };
  std::vector<Entry> entries_;
  std::vector<std::string> vocabulary_;  // the words of captions, pages and keys, folded
};

}  // namespace pellumar

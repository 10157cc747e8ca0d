// The domain files the command reads with --domain (docs/domains.md): for
// each domain class, what it restricts, its elements, an example document
// and a text it accepts and one it refuses. `kalmeno describe DOMAIN` and
// `kalmeno describe --domains` print them.
#pragma once

#include <span>
#include <string_view>

namespace ka::cli {

struct DomainElement {
  std::string_view name;   // the element of the domain's document
  std::string_view type;   // its xsi:type
  std::string_view holds;  // what it holds, in words
};

struct DomainInfo {
  std::string_view name;       // the xsi:type of the document's root, without typens:
  std::string_view restricts;  // the data type it checks
  std::string_view summary;
  std::span<const DomainElement> elements;
  std::string_view without;  // what the domain holds without its element
  std::string_view example;  // a whole document
  std::string_view accepts;  // a text of the restricted type inside the example
  std::string_view refuses;  // one outside it
};

std::span<const DomainInfo> Domains();

// The domain of that name, in any letter case (also without its GPKa
// prefix); nullptr when there is none.
const DomainInfo* FindDomain(std::string_view name);

}  // namespace ka::cli

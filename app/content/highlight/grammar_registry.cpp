/*
 * Turns a language name or alias into a ready Grammar, reading each grammar file only when
 * something asks for it. lookup maps the key to a language, the language to its scope and the
 * scope to one Grammar, which calls back into document for its own JSON and for any other scope it
 * includes. The first document not yet cached makes readManifest fill the scope-to-file map, with
 * ManifestReader picking the pairs out of the manifest's text. Grammars and documents stay in the
 * registry's maps, failed loads included, so a missing file is not read again for each request.
 */
#include "app/content/highlight/grammar_registry.h"

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>

namespace velmark::highlight {

using nlohmann::json;

namespace {

// Grammars of our own, beside the vendored ones that the manifest lists.
constexpr std::pair<std::string_view, std::string_view> kOwnGrammars[] = {
    {"source.lumora.generic", "lumora-generic.json"},
    {"text.lumora.plain", "lumora-plaintext.json"},
    {"source.nginx", "lumora-nginx.json"},
};

// The scope and file of each entry of the manifest's list of grammars, read as the text goes
// by: no tree of the whole file is built. As a parsed manifest has them: of the last list
// when the key repeats, the last value of a key an entry repeats, only entries whose scope and
// file are texts; none when the manifest is no object or does not parse.
class ManifestReader {
 public:
  using Entries = std::vector<std::pair<std::string, std::string>>;
  const Entries& entries() const { return entries_; }

  // Values that are not text still have to be reported: a null or number under "grammars" empties
  // the list, and one under "file" unsets a text read earlier for that entry. Returning true lets
  // the parser go on.
  bool null() { return scalar(nullptr); }
  bool boolean(bool) { return scalar(nullptr); }
  bool number_integer(json::number_integer_t) { return scalar(nullptr); }
  bool number_unsigned(json::number_unsigned_t) { return scalar(nullptr); }
  bool number_float(json::number_float_t, const json::string_t&) { return scalar(nullptr); }
  bool string(json::string_t& value) { return scalar(&value); }
  bool binary(json::binary_t&) { return scalar(nullptr); }
  // The slot is taken before the new frame is pushed, while the back of frames_ is still the
  // container this object sits in. Both fields are cleared for a new item, so an entry lacking
  // "file" can't inherit the one before it.
  bool start_object(std::size_t) {
    const Kind kind = slot();
    arrived(kind, nullptr);
    if (kind == Kind::listItem) {
      scope_.reset();
      file_.reset();
    }
    // An object nested inside an entry gets the kind other, so a "file" key within it is not taken
    // for the entry's own.
    frames_.push_back({true, kind == Kind::listItem ? Kind::entry : Kind::other, {}});
    return true;
  }
  bool key(json::string_t& name) {
    frames_.back().key = name;
    return true;
  }
  bool end_object() {
    // Entries are judged only when they close, since the two keys may come in either order and may
    // repeat. With {"file": "a.json", "scopeName": "source.a", "file": 3} the number unsets file_,
    // and nothing is added.
    if (frames_.back().kind == Kind::entry && scope_ && file_) {
      entries_.emplace_back(std::move(*scope_), std::move(*file_));
    }
    frames_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    const Kind kind = slot();
    arrived(kind, nullptr);
    // An array directly inside the list is an item of it, not a list, so its frame becomes other
    // and objects in it are skipped.
    frames_.push_back({false, kind == Kind::list ? Kind::list : Kind::other, {}});
    return true;
  }
  bool end_array() {
    frames_.pop_back();
    return true;
  }
  // Pairs gathered before the error are dropped, so a truncated manifest yields nothing rather
  // than its first part. Returning false ends the parse and makes sax_parse return false.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    entries_.clear();
    return false;
  }

 private:
  // What a value stands for: the list of grammars, one of its items, a member of an entry.
  enum class Kind : std::uint8_t { other, list, listItem, entry, scope, file };
  // One open container. The key is the last one read in an object and stays empty for an array.
  struct Frame {
    bool object;
    Kind kind;  // of the container
    std::string key;
  };
  // Places the value about to arrive by its parent alone. For {"grammars": [{"file": "x.json"}]}
  // the array is list, the object listItem and the text file.
  Kind slot() const {
    if (frames_.empty()) {
      return Kind::other;
    }
    const Frame& parent = frames_.back();
    // The depth of one restricts this to the top-level object; a "grammars" key deeper down means
    // nothing.
    if (parent.object && frames_.size() == 1 && parent.key == "grammars") {
      return Kind::list;
    }
    if (!parent.object && parent.kind == Kind::list) {
      return Kind::listItem;
    }
    if (parent.object && parent.kind == Kind::entry) {
      return parent.key == "scopeName" ? Kind::scope
             : parent.key == "file"    ? Kind::file
                                       : Kind::other;
    }
    return Kind::other;
  }
  void arrived(Kind kind, json::string_t* text) {
    if (kind == Kind::list) {
      entries_.clear();  // a list again, or no list: the last one counts
    } else if (kind == Kind::scope || kind == Kind::file) {
      std::optional<std::string>& field = kind == Kind::scope ? scope_ : file_;
      // The parser hands its string over for the handler to use, so it can be moved from instead
      // of copied.
      field = text != nullptr ? std::optional<std::string>(std::move(*text)) : std::nullopt;
    }
  }
  bool scalar(json::string_t* text) {
    arrived(slot(), text);
    return true;
  }

  std::vector<Frame> frames_;
  Entries entries_;
  std::optional<std::string> scope_;
  std::optional<std::string> file_;
};

}  // namespace

// Built once, on the first call, and the same table after that. The scope must match one in the
// manifest or in kOwnGrammars, or lookup finds no grammar for the language.
const std::vector<LanguageInfo>& registeredLanguages() {
  static const std::vector<LanguageInfo> languages = {
      {"bash", "source.shell", {"sh", "shell", "zsh", "console", "shellscript"}},
      {"batch", "source.batchfile", {"bat", "cmd", "dos"}},
      {"c", "source.c", {"h"}},
      {"clojure", "source.clojure", {"clj", "cljs", "cljc", "edn"}},
      {"cmake", "source.cmake", {"cmakelists"}},
      {"cpp", "source.cpp", {"c++", "cxx", "hpp", "cc", "hh"}},
      {"csharp", "source.cs", {"cs", "c#"}},
      {"css", "source.css", {}},
      {"dart", "source.dart", {}},
      {"diff", "source.diff", {"patch"}},
      {"dockerfile", "source.dockerfile", {"docker", "containerfile"}},
      {"elixir", "source.elixir", {"ex", "exs"}},
      {"erlang", "source.erlang", {"erl"}},
      {"fsharp", "source.fsharp", {"fs", "f#"}},
      {"generic", "source.lumora.generic", {}},
      {"go", "source.go", {"golang"}},
      {"graphql", "source.graphql", {"gql"}},
      {"groovy", "source.groovy", {"gradle"}},
      {"haskell", "source.haskell", {"hs"}},
      {"hcl", "source.hcl", {"terraform", "tf", "opentofu"}},
      {"html", "text.html.basic", {"htm", "xhtml", "vue", "svelte"}},
      {"ini", "source.ini", {"properties", "conf", "cfg", "editorconfig", "gitconfig"}},
      {"java", "source.java", {"jsp"}},
      {"javascript", "source.js", {"js", "mjs", "cjs"}},
      {"json", "source.json.comments", {"jsonc"}},
      {"jsx", "source.js.jsx", {"react"}},
      {"julia", "source.julia", {"jl"}},
      {"kotlin", "source.kotlin", {"kt", "kts"}},
      {"latex", "text.tex.latex", {"tex"}},
      {"less", "source.css.less", {}},
      {"lua", "source.lua", {"luau"}},
      {"makefile", "source.makefile", {"make", "mk", "mak"}},
      {"markdown", "text.html.markdown", {"md", "mkdown", "mkd"}},
      {"nasm", "source.asm.x86_64", {"asm", "x86asm", "assembly"}},
      {"nginx", "source.nginx", {"nginxconf"}},
      {"objectivec", "source.objc", {"objc", "objective-c", "obj-c", "objectivecpp", "objc++"}},
      {"ocaml", "source.ocaml", {"ml"}},
      {"perl", "source.perl", {"pl", "pm"}},
      {"php", "source.php", {"php8", "phtml"}},
      {"plaintext", "text.lumora.plain", {"text", "txt", "plain"}},
      {"powershell", "source.powershell", {"ps1", "pwsh", "ps", "posh"}},
      {"protobuf", "source.proto", {"proto"}},
      {"python", "source.python", {"py", "py3", "gyp", "python3"}},
      {"r", "source.r", {"rscript", "splus"}},
      {"ruby", "source.ruby", {"rb", "jruby", "podfile", "gemfile"}},
      {"rust", "source.rust", {"rs"}},
      {"scala", "source.scala", {"sc"}},
      {"scss", "source.css.scss", {"sass"}},
      {"solidity", "source.solidity", {"sol"}},
      {"sql", "source.sql", {"postgresql", "postgres", "mysql", "sqlite", "plsql", "tsql"}},
      {"swift", "source.swift", {}},
      {"toml", "source.toml", {}},
      {"tsx", "source.tsx", {}},
      {"typescript", "source.ts", {"ts", "mts", "cts"}},
      {"xml", "text.xml", {"svg", "plist", "xsd", "xsl", "rss", "atom"}},
      {"yaml", "source.yaml", {"yml"}},
      {"zig", "source.zig", {}},
  };
  return languages;
}

// Nullopt means the file could not be opened; an empty file gives an empty string. Binary mode
// keeps the bytes as stored, without line end translation.
std::optional<std::string> DirectoryGrammarSource::read(std::string_view file) const {
  std::ifstream in(folder_ + "/" + std::string(file), std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Names and aliases share one map, and assignment lets a later language take over a key already
// present. An alias added to the table must therefore not repeat another language's name or alias.
GrammarRegistry::GrammarRegistry(std::shared_ptr<const GrammarSource> source)
    : source_(std::move(source)) {
  for (const LanguageInfo& language : registeredLanguages()) {
    names_[std::string(language.name)] = language.name;
    for (const std::string_view alias : language.aliases) {
      names_[std::string(alias)] = language.name;
    }
  }
  // Registered again with the extra aliases.
  names_["python3"] = "python";
  names_["shellscript"] = "bash";
}

GrammarRegistry::~GrammarRegistry() = default;

std::optional<std::string_view> GrammarRegistry::languageOf(std::string_view key) const {
  const auto it = names_.find(key);
  if (it == names_.end()) {
    return std::nullopt;
  }
  return it->second;
}

// Null for an unknown key or a root grammar that does not load. The registry keeps ownership, so
// the pointer must not outlive it.
Grammar* GrammarRegistry::lookup(std::string_view key) {
  const auto name = languageOf(key);
  if (!name) {
    return nullptr;
  }
  std::string_view scope;
  for (const LanguageInfo& language : registeredLanguages()) {
    if (language.name == *name) {
      scope = language.scope;
    }
  }
  // Grammars are kept by scope, so "py" and "python" both reach the one for source.python.
  auto it = grammars_.find(scope);
  if (it == grammars_.end()) {
    // The loader captures this: the registry has to stay at its address for as long as its
    // grammars may load includes.
    auto grammar = std::make_unique<Grammar>(std::string(scope),
                                             [this](std::string_view s) { return document(s); });
    it = grammars_.emplace(std::string(scope), std::move(grammar)).first;
  }
  // A grammar that fails to load stays in the map, and later lookups ask the same object again
  // instead of building another.
  return it->second->valid() ? it->second.get() : nullptr;
}

void GrammarRegistry::readManifest() {
  // Set before reading, so a missing or broken manifest is not tried again; the own grammars below
  // are registered either way.
  manifestRead_ = true;
  for (const auto& [scope, file] : kOwnGrammars) {
    fileOfScope_[std::string(scope)] = std::string(file);
  }
  const std::optional<std::string> text = source_ ? source_->read("manifest.json") : std::nullopt;
  if (!text) {
    return;
  }
  ManifestReader reader;
  if (!json::sax_parse(*text, &reader)) {
    return;
  }
  for (const auto& [scope, file] : reader.entries()) {
    // emplace leaves an existing scope alone: the own grammars win over the manifest, and the
    // first of two manifest entries with one scope wins.
    fileOfScope_.emplace(scope, file);
  }
}

std::shared_ptr<const json> GrammarRegistry::document(std::string_view scope) {
  if (const auto it = documents_.find(scope); it != documents_.end()) {
    return it->second;
  }
  if (!manifestRead_) {
    readManifest();
  }
  std::shared_ptr<const json> parsed;
  if (const auto file = fileOfScope_.find(scope); file != fileOfScope_.end() && source_) {
    if (const std::optional<std::string> text = source_->read(file->second)) {
      // With exceptions turned off, bad JSON comes back as a discarded value, which is not an
      // object and so leaves parsed null.
      json value = json::parse(*text, nullptr, false);
      if (value.is_object()) {
        parsed = std::make_shared<const json>(std::move(value));
      }
    }
  }
  // Null is stored too, which makes the lookup at the top answer for failed scopes. The stored
  // pointer also keeps the tree alive, and Grammar finds its rules by the addresses of JSON
  // objects.
  documents_.emplace(std::string(scope), parsed);
  return parsed;
}

}  // namespace velmark::highlight

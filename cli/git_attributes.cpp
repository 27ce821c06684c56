/*
 * Finds the git work tree a file belongs to, has that tree's GitWorkTree ask for the attributes,
 * and turns the values into a decision about line ends. Expect and LookUp both go through Place,
 * which maps a name to its tree and its path there and remembers the folder under mutex_. LookUp
 * then takes what is ready, asks for the rest and waits, handing the values to ResolveGitLineEnds,
 * which touches no shared state. Expect calls belong before AllExpected, which closes the trees.
 */
#include "cli/git_attributes.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include "cli/git_work_tree.h"

namespace varnel::cli {

namespace {

// Compares without regard to case and changes neither string, so a core.eol of "CRLF" counts as
// crlf.
bool Lower(const std::string& value, const char* word) { return ::strcasecmp(value.c_str(), word) == 0; }

}  // namespace

GitLineEnds ResolveGitLineEnds(const GitAttributeValues& v, const GitLineEndConfig& config) {
  // What text (or, where text says nothing git knows, the old crlf) asks.
  enum class Action { kUndefined, kBinary, kText, kTextInput, kTextCrlf, kAuto, kAutoInput, kAutoCrlf };
  // "unspecified" and values not listed here, such as text=foo, both come out as kUndefined, which
  // lets the old crlf attribute speak in their place.
  auto action_of = [](const std::string& value) {
    if (value == "set") return Action::kText;
    if (value == "unset") return Action::kBinary;
    if (value == "input") return Action::kTextInput;
    if (value == "auto") return Action::kAuto;
    return Action::kUndefined;
  };
  GitLineEnds ends;
  std::string rule;
  // Puts a value back into attribute syntax: "set" gives "text", "unset" gives "-text", "auto"
  // gives "text=auto".
  auto word = [](const char* name, const std::string& value) {
    return value == "set" ? std::string(name) : value == "unset" ? "-" + std::string(name) : name + ("=" + value);
  };
  Action action = action_of(v.text);
  if (action != Action::kUndefined) {
    rule = word("text", v.text);
  } else {
    action = action_of(v.crlf);
    if (action != Action::kUndefined) rule = word("crlf", v.crlf);
  }
  // eol has no say over -text. Otherwise it settles the line end and, without text=auto, makes the
  // file text by itself: eol=crlf alone gives kTextCrlf with the rule "eol=crlf", while text=auto
  // eol=lf gives kAutoInput.
  if (action != Action::kBinary) {
    const bool lf = v.eol == "lf";
    const bool crlf = v.eol == "crlf";
    if (lf || crlf) rule += (rule.empty() ? "" : " ") + word("eol", v.eol);
    if (action == Action::kAuto && lf) {
      action = Action::kAutoInput;
    } else if (action == Action::kAuto && crlf) {
      action = Action::kAutoCrlf;
    } else if (lf) {
      action = Action::kTextInput;
    } else if (crlf) {
      action = Action::kTextCrlf;
    }
  }
  // Where the attributes leave the checkout's line end open: core.autocrlf,
  // then core.eol (native: LF).
  const bool eol_is_crlf = config.autocrlf == "true" || (config.autocrlf != "input" && Lower(config.eol, "crlf"));
  // Read before core.autocrlf may replace kUndefined. -text is kBinary by now, so it counts as
  // decided although it ends in kLeave too.
  ends.decided = action != Action::kUndefined;
  if (action == Action::kUndefined && config.autocrlf != "false") {
    action = config.autocrlf == "true" ? Action::kAutoCrlf : Action::kAutoInput;
    rule = "core.autocrlf=" + config.autocrlf;
    ends.decided = true;
  }
  switch (action) {
    case Action::kUndefined:
    case Action::kBinary: ends.kind = GitLineEnds::Kind::kLeave; break;
    case Action::kText: ends.kind = GitLineEnds::Kind::kText; ends.crlf = eol_is_crlf; break;
    // crlf keeps its default of false, which means LF, whatever core.eol says.
    case Action::kTextInput: ends.kind = GitLineEnds::Kind::kText; break;
    case Action::kTextCrlf: ends.kind = GitLineEnds::Kind::kText; ends.crlf = true; break;
    case Action::kAuto: ends.kind = GitLineEnds::Kind::kAuto; ends.crlf = eol_is_crlf; break;
    case Action::kAutoInput: ends.kind = GitLineEnds::Kind::kAuto; break;
    case Action::kAutoCrlf: ends.kind = GitLineEnds::Kind::kAuto; ends.crlf = true; break;
  }
  ends.rule = rule.empty() ? "no line-end attribute" : rule;
  // These three words are states of the attribute, not names of an encoding.
  if (v.encoding != "unspecified" && v.encoding != "set" && v.encoding != "unset") ends.encoding = v.encoding;
  return ends;
}

// Defined here, where GitWorkTree is a complete type, because destroying the unique_ptrs in trees_
// needs its destructor.
GitAttributeReader::GitAttributeReader() = default;
GitAttributeReader::~GitAttributeReader() = default;

std::string GitAttributeReader::TopOf(const std::string& dir) {
  // Under mutex_, held alone. The nearest directory up from dir that holds a .git
  // (a repository, or a file naming one, as a linked work tree's or a
  // submodule's does): git starts from there and checks it.
  std::vector<std::string> passed;
  std::string at = dir;
  std::string top;
  for (;;) {
    if (auto known = tops_.find(at); known != tops_.end()) {
      top = known->second;
      break;
    }
    passed.push_back(at);
    struct stat info;
    // Any kind of entry named .git will do, and a symbolic link counts without being followed.
    if (::fstatat(AT_FDCWD, (at == "/" ? std::string("/.git") : at + "/.git").c_str(), &info, AT_SYMLINK_NOFOLLOW) ==
        0) {
      top = at;
      break;
    }
    if (at == "/") break;
    // The parent of "/a" must become "/", since an empty string would never meet the root test
    // above and the loop would not end.
    const size_t slash = at.rfind('/');
    at = slash == 0 ? "/" : at.substr(0, slash);
  }
  // Every directory passed gets the answer: from /a/b/c with /a/.git, all of /a/b/c, /a/b and /a
  // map to /a. An empty top is stored as well, so directories outside a work tree are not climbed
  // again.
  for (const std::string& p : passed) tops_[p] = top;
  return top;
}

bool GitAttributeReader::KnownPlace(const std::string& path, std::string* relative, std::string* error,
                                    GitWorkTree** tree) const {
  // The files of one folder, as named, share its work tree and their
  // names' beginning there: a tree's names are placed by one look-up each.
  const size_t slash = path.rfind('/');
  const std::string_view base = slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
  // Such a name does not end in a file's own name, so prefix and base cannot be joined; NewPlace
  // works it out from the full path.
  if (base.empty() || base == "." || base == "..") return false;
  const auto known = folders_.find(slash == std::string::npos ? std::string_view() : std::string_view(path).substr(0, slash));
  if (known == folders_.end()) return false;
  *tree = known->second.tree;
  if (*tree == nullptr) {
    *error = known->second.error;
  } else {
    relative->assign(known->second.prefix).append(base);
  }
  return true;
}

GitWorkTree* GitAttributeReader::NewPlace(const std::string& path, std::string* relative, std::string* error) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const bool plain = !base.empty() && base != "." && base != "..";
  Folder folder;
  std::error_code failed;
  // Resolves "." and ".." by text alone, without following symbolic links.
  const std::filesystem::path full = std::filesystem::absolute(path, failed).lexically_normal();
  std::string top;
  if (failed) {
    folder.error = failed.message();
  } else if ((top = TopOf(full.parent_path().string())).empty()) {
    folder.error = "not in a git work tree";
  } else {
    *relative = full.string().substr(top == "/" ? 1 : top.size() + 1);
    // Compares whole components, so sub/.git/config is refused while .gitignore passes.
    for (std::string_view rest = *relative; !rest.empty() && folder.error.empty();) {
      const size_t at = rest.find('/');
      if (rest.substr(0, at) == ".git") folder.error = "inside git's own folder .git, which git never checks out";
      rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
    }
  }
  if (folder.error.empty()) {
    // The map owns the tree and nothing here erases one, so the plain pointers in folders_ and
    // those handed to callers stay good after the lock is released.
    std::unique_ptr<GitWorkTree>& tree = trees_[top];
    if (!tree) {
      tree = std::make_unique<GitWorkTree>(top);
      if (all_expected_) tree->Close();
    }
    folder.tree = tree.get();
    // For sub/src/a.cc the prefix is "sub/src/", slash included; for a file at the top it is
    // empty.
    folder.prefix = relative->substr(0, relative->size() - full.filename().string().size());
  }
  if (plain && full.filename().string() == base) folders_[dir] = folder;
  *error = folder.error;
  return folder.tree;
}

GitWorkTree* GitAttributeReader::Place(const std::string& path, std::string* relative, std::string* error) {
  GitWorkTree* tree = nullptr;
  {
    // The walk and the workers place names side by side.
    std::shared_lock<std::shared_mutex> lock(mutex_);
    if (KnownPlace(path, relative, error, &tree)) return tree;
  }
  std::lock_guard<std::shared_mutex> lock(mutex_);
  // Looked up again because another thread may have placed the folder between the release of the
  // shared lock and this one.
  if (KnownPlace(path, relative, error, &tree)) return tree;
  return NewPlace(path, relative, error);
}

void GitAttributeReader::AllExpected() {
  // One lock covers both steps, so a tree is closed either here or by NewPlace when it is made
  // later.
  std::lock_guard<std::shared_mutex> lock(mutex_);
  for (auto& [top, tree] : trees_) tree->Close();
  all_expected_ = true;
}

void GitAttributeReader::Expect(const std::string& path) {
  std::string relative, error;
  // The error is dropped here, as LookUp places the name again and reports it.
  if (GitWorkTree* tree = Place(path, &relative, &error)) tree->Expect(std::move(relative));
}

std::vector<GitLineEnds> GitAttributeReader::LookUp(const std::vector<std::string>& paths) {
  std::vector<GitLineEnds> all(paths.size());
  std::vector<GitWorkTree*> trees(paths.size());
  std::vector<std::string> relative(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) trees[i] = Place(paths[i], &relative[i], &all[i].error);
  // The answers there already, each work tree's under one lock; every
  // name still without one is asked for before the first is waited for.
  std::vector<std::optional<GitAttributeValues>> ready(paths.size());
  std::vector<GitWorkTree*> done;
  for (size_t i = 0; i < paths.size(); ++i) {
    GitWorkTree* tree = trees[i];
    if (!tree || std::find(done.begin(), done.end(), tree) != done.end()) continue;
    done.push_back(tree);
    std::vector<size_t> same;
    // Starting at i is enough, since a tree is handled at its first name: for trees A, B, A the
    // groups are {0, 2} and {1}, and the third name is skipped.
    for (size_t k = i; k < paths.size(); ++k)
      if (trees[k] == tree) same.push_back(k);
    tree->TakeReady(same, relative, &ready);
  }
  for (size_t i = 0; i < paths.size(); ++i)
    if (trees[i] && !ready[i]) trees[i]->EnsureAsked(relative[i]);
  for (size_t i = 0; i < paths.size(); ++i) {
    GitWorkTree* tree = trees[i];
    if (!tree) continue;
    GitAttributeValues values;
    std::string error;
    if (ready[i]) {
      all[i] = ResolveGitLineEnds(*ready[i], tree->config());
    } else if (tree->Take(relative[i], &values, &error)) {
      all[i] = ResolveGitLineEnds(values, tree->config());
    } else {
      // The other fields keep their defaults, so a failed name reads as kLeave and undecided;
      // callers have to look at error first.
      all[i].error = error;
    }
  }
  return all;
}

}  // namespace varnel::cli

def build(repo, tmp):
    pass

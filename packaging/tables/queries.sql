-- Run by make_msi.py after wixl, one statement a line, with
-- the tables of this folder imported: what wixl cannot say in the .wxs.
-- The standard actions that apply the Environment table, at the places
-- Windows Installer's own sequences give them: removal before the files
-- go, writing after they are in place.
INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('RemoveEnvironmentStrings', 3300)
INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('WriteEnvironmentStrings', 5200)
-- The value a type-51 action sets is its target: kept out of the log (HideTarget, 8192).
UPDATE CustomAction SET Type = 8243 WHERE Action = 'KeepMachineStore'
-- A per-machine install passes properties from the command line to the
-- installer's service only when they are listed as secure; wixl lists its own two.
UPDATE Property SET Value = 'WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED;INSTALLDIR;DBNAMES_STORE' WHERE Property = 'SecureCustomProperties'
-- The folder above a chosen install folder is the product's to remove when
-- the install made it, or an earlier one of this product did.
UPDATE Component SET Condition = '(ChosenDir AND NOT ParentFound) OR KnownCreatedParent' WHERE Component = 'CreatedParent'
-- ParentFound: the folder above INSTALLDIR as the command line gives it, when it exists.
INSERT INTO AppSearch (Property, Signature_) VALUES ('ParentFound', 'ParentFound')
